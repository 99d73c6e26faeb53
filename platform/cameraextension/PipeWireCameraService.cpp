#include "platform/cameraextension/PipeWireCameraService.h"

#include "platform/cameraextension/CameraExtensionDevice.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/cameraextension/CameraExtensionStream.h"
#include "platform/cameraextension/ThreadPriority.h"
#include "platform/gstreamer/GstInit.h"

#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gst/video/video.h>
#include <map>
#include <mutex>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <spa/utils/string.h>

Q_LOGGING_CATEGORY(lcCamera, "velmora.cameraextension")

namespace velmora::platform::camera {

namespace {
constexpr int kMaxBuffers = 8;
// A reader's own node: each buffer is a whole frame mapped in this process, so it gets few. Three keep
// frames flowing to a reader that holds its last frame (a sink's last sample) while another is on its
// way; readers that ask for more (GStreamer's pipewiresrc asks for at least eight) get these.
constexpr int kOwnBuffers = 3;
// How often a lost PipeWire is looked for: a connect attempt on a missing socket costs next to nothing,
// and the camera should be back within moments of PipeWire.
constexpr uint64_t kRetryNs = 100 * SPA_NSEC_PER_MSEC;
// How long the session manager is given to set up its link to the camera (see scheduleMoves); each client
// gets the whole of it, however many arrive together.
constexpr uint64_t kMoveDelayNs = 300 * SPA_NSEC_PER_MSEC;
// Our link from a client's own node is made again when it fails or is removed, this many times in a row,
// each after a longer pause than the last, so that a passing fault does not use them all up at once.
constexpr int kMaxSoloLinkAttempts = 10;
constexpr uint64_t kRelinkPauseNs = 50 * SPA_NSEC_PER_MSEC;
// A client whose move to a node of its own failed is moved again after this, twice as long each time, for
// as long as the session manager's link stays: left there, it would wait on a node that never runs.
constexpr uint64_t kMoveRetryNs = 100 * SPA_NSEC_PER_MSEC;
// How long a reader that names the camera may stay unlinked, once it and the camera's port are listed, before
// we link it ourselves: a session manager that works links it within milliseconds (see serveUnlinkedReaders).
constexpr uint64_t kServeGraceNs = SPA_NSEC_PER_SEC;

constexpr const char* kCameraName = "velmora-camera";
// The target the session manager is given for readers that name no format and allow reconnecting: a node
// without ports, so that no link of its own is ever made to them, kept by PipeWire after we go.
constexpr const char* kAnchorName = "velmora-camera-anchor";

// The pause before the next try, after this many tries in a row: doubled each time, up to 64 times the first.
uint64_t backoffNs(uint64_t firstNs, int tries) {
    return firstNs << std::clamp(tries - 1, 0, 6);
}

// The buffers a camera port offers: whole BGRA frames of that size in one block each, a reader's node keeping
// a few of them.
const spa_pod* frameBuffers(spa_pod_builder& b, int width, int height) {
    const int stride = SPA_ROUND_UP_N(width * 4, 4);
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(3, 2, kOwnBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
}

// Lets go of a proxy once PipeWire has removed its object, which something else is taking away. Until then
// it stays in `waiting`, so that a connection that ends first can let go of it (the core does not).
void destroyWhenRemoved(pw_proxy* proxy, std::set<pw_proxy*>& waiting) {
    struct Holder {
        pw_proxy* proxy;
        std::set<pw_proxy*>* waiting;
        spa_hook hook{};
    };
    static const pw_proxy_events events = [] {
        pw_proxy_events e{};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.removed = [](void* data) { pw_proxy_destroy(static_cast<Holder*>(data)->proxy); };
        e.destroy = [](void* data) {
            auto* holder = static_cast<Holder*>(data);
            holder->waiting->erase(holder->proxy);
            spa_hook_remove(&holder->hook);
            delete holder;
        };
        return e;
    }();
    waiting.insert(proxy);
    auto* holder = new Holder{proxy, &waiting};
    pw_proxy_add_listener(proxy, &holder->hook, &events, holder);
}

std::atomic<PipeWireCameraService::FrameProbe> frameProbe{nullptr};

void probeFrame(PipeWireCameraService::FrameStep step, const PixelBuffer& frame) {
    if (const auto probe = frameProbe.load(std::memory_order_relaxed))
        probe(step, frame);
}

uint64_t monotonicNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return SPA_TIMESPEC_TO_NSEC(&now);
}

struct FormatMap {
    PixelFormat ours;
    spa_video_format spa;
    GstVideoFormat gst;
};
constexpr FormatMap kFormats[] = {
    {PixelFormat::BGRA, SPA_VIDEO_FORMAT_BGRA, GST_VIDEO_FORMAT_BGRA},
    {PixelFormat::BGRx, SPA_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_BGRx},
    {PixelFormat::RGBA, SPA_VIDEO_FORMAT_RGBA, GST_VIDEO_FORMAT_RGBA},
    {PixelFormat::RGBx, SPA_VIDEO_FORMAT_RGBx, GST_VIDEO_FORMAT_RGBx},
    {PixelFormat::I420, SPA_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_I420},
    {PixelFormat::NV12, SPA_VIDEO_FORMAT_NV12, GST_VIDEO_FORMAT_NV12},
    {PixelFormat::YUY2, SPA_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_YUY2},
};

const FormatMap* bySpa(uint32_t spa) {
    for (const auto& f : kFormats)
        if (static_cast<uint32_t>(f.spa) == spa)
            return &f;
    return nullptr;
}

const FormatMap* byOurs(PixelFormat ours) {
    for (const auto& f : kFormats)
        if (f.ours == ours)
            return &f;
    return nullptr;
}

uint32_t dictUint(const spa_dict* props, const char* key) {
    const char* v = props ? spa_dict_lookup(props, key) : nullptr;
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : SPA_ID_INVALID;
}
} // namespace

struct PipeWireCameraService::Listeners {
    spa_hook registry{};
    spa_hook core{};
    spa_hook metadata{};
};

// One PipeWire stream of a node. PipeWire callbacks run on the service's loop thread.
struct PipeWireCameraService::Outlet {
    Node* node = nullptr;
    pw_stream* pwStream = nullptr;
    spa_hook listener{};
    std::atomic<bool> streaming{false}; // changed through Node::setStreaming
    // Negotiated format (loop thread).
    bool formatKnown = false;
    spa_video_info_raw negotiated{};
    // An outlet of one client that names no format: the client's node and input port, and our link to it.
    uint32_t servedNode = SPA_ID_INVALID;
    uint32_t servedPort = SPA_ID_INVALID;
    pw_proxy* link = nullptr;
    spa_hook linkListener{};
    int linkAttempts = 0;
    uint64_t nextLinkNs = 0;              // CLOCK_MONOTONIC; the link is not made again before
    uint32_t sharedLink = SPA_ID_INVALID; // the session manager's link; ours is made once it is gone
    int leaveSync = -1;                   // the client left: the node goes once PipeWire answered this sync
    bool servedAfterGrace = false;        // a reader the session manager had left unlinked
    Link sharedEnds{};                    // its ends: PipeWire gives a freed id to the next object at once

    uint32_t nodeId() const { return pwStream ? pw_stream_get_node_id(pwStream) : SPA_ID_INVALID; }
};

// One camera stream. A source is published twice: the camera node itself, and a second node for clients
// that name no format. Such a client's stream carries no media type ("Stream/Input/Unknown"); the session
// manager links a stream only to a target of its own media type and destroys it otherwise, before the
// camera could offer it a format. The second node carries no media type either and answers to the camera's
// name through its object path, so those clients are linked to it. It is not a device: programs that list
// cameras see only the camera node.
// Neither of the two runs; each client the session manager links to them is moved by us to a node of its
// own before anything flows, one node per client, from which it takes the camera's format. On PipeWire
// 0.3.65 a port that carries frames to one client cannot serve every other: a port that has a format
// cannot give it to a client that names none (PipeWire asks that client for formats, gets none, the link
// fails and the session manager destroys the client); each client that leaves takes one of the port's
// buffers out of use for good; renewing them makes every client pause; and a suspend (the session manager
// suspends a node 5 s after it went idle) clears the port's format under a link being set up, which then
// fails for good. A port of its own for each client has none of these.
struct PipeWireCameraService::Node final : StreamTransport {
    PipeWireCameraService* service = nullptr;
    CameraExtensionStream* stream = nullptr;
    Outlet primary;
    Outlet anyFormat;                          // sources only
    std::vector<std::unique_ptr<Outlet>> solo; // one per client that names no format; loop thread
    std::atomic<int> streamingOutlets{0};
    PixelFormat deviceFormat = PixelFormat::BGRA;
    int deviceWidth = 0;
    int deviceHeight = 0;
    int frameRate = 30;
    QByteArray description;

    // Output: the frame the next process call copies out.
    std::mutex pendingMutex;
    PixelBufferRef pending;
    spa_source* wake = nullptr; // made and destroyed on the loop, with the loop locked
    std::atomic<uint64_t> delivered{0};
    uint64_t deliveredCount() const override { return delivered.load(); }

    // Clients and start state, loop thread only.
    std::map<uint32_t, ClientRef> clients;
    bool started = false;

    bool isSource() const { return stream->direction() == StreamDirection::Source; }
    bool streaming() const { return streamingOutlets.load() > 0; }
    void setStreaming(Outlet& outlet, bool on) {
        if (outlet.streaming.exchange(on) != on)
            streamingOutlets += on ? 1 : -1;
    }
    // Every outlet of the node, the camera's own first; true from `f` stops the walk. Loop thread.
    template <class F> bool anyOutlet(F f) const {
        if (f(primary) || f(anyFormat))
            return true;
        for (const auto& outlet : solo)
            if (f(*outlet))
                return true;
        return false;
    }
    bool owns(uint32_t nodeId) const {
        return nodeId != SPA_ID_INVALID && anyOutlet([&](const Outlet& o) { return o.nodeId() == nodeId; });
    }

    bool send(const PixelBufferRef& buffer) override {
        if (!buffer || buffer->pixelFormat() != deviceFormat || buffer->width() != deviceWidth ||
            buffer->height() != deviceHeight) {
            qCWarning(lcCamera) << "dropping a frame that is not in the stream's format";
            return false;
        }
        {
            std::lock_guard lock(pendingMutex);
            pending = buffer;
        }
        probeFrame(FrameStep::Ticked, *buffer);
        if (!streaming() || !wake)
            return false;
        // The loop is woken through an event of its own, without taking its lock, so a tick never waits
        // for the loop thread; wake-ups that pile up are one, as the process call takes the newest frame.
        // Not pw_loop_invoke: its queue takes one writer at a time, and PipeWire's data thread writes into
        // it too; a tick writing at the same moment lost requests and, after a burst of frames, left the
        // camera without frames for good.
        pw_loop_signal_event(pw_thread_loop_get_loop(service->loop_), wake);
        return true;
    }

    // Loop thread. Lets go of our link to a client that names no format; linkSoloOutlets makes it again.
    void dropSoloLink(Outlet& outlet) {
        if (!outlet.link)
            return;
        spa_hook_remove(&outlet.linkListener);
        // Destroying our proxy destroys the link too, when PipeWire still has it: it is not asked twice.
        const uint32_t id = pw_proxy_get_bound_id(outlet.link);
        if (id != SPA_ID_INVALID && service->links_.count(id))
            service->removing_.insert(id);
        pw_proxy_destroy(outlet.link);
        outlet.link = nullptr;
        // A client that goes takes its link first and its port right after: the pause lets its port's
        // removal arrive before a link to it is asked for again.
        outlet.nextLinkNs = std::max(outlet.nextLinkNs, monotonicNowNs() + kRelinkPauseNs);
        service->linkSoloOutlets();
    }

    static void onWake(void* data, uint64_t) {
        static_cast<Node*>(data)->anyOutlet([](const Outlet& outlet) {
            if (outlet.pwStream && outlet.streaming.load())
                pw_stream_trigger_process(outlet.pwStream);
            return false;
        });
    }

    void onProcess(Outlet& outlet) {
        if (isSource())
            produce(outlet.pwStream);
        else
            consume(outlet);
    }

    void produce(pw_stream* pwStream) {
        PixelBufferRef frame;
        {
            std::lock_guard lock(pendingMutex);
            frame = pending;
        }
        if (!frame)
            return;
        pw_buffer* b = pw_stream_dequeue_buffer(pwStream);
        if (!b)
            return;
        spa_buffer* buf = b->buffer;
        spa_data& d = buf->datas[0];
        if (d.data) {
            const int rowBytes = frame->width() * 4;
            const uint32_t stride = static_cast<uint32_t>(SPA_ROUND_UP_N(rowBytes, 4));
            const uint32_t rows =
                std::min<uint32_t>(static_cast<uint32_t>(frame->height()), d.maxsize / std::max(stride, 1u));
            auto* dst = static_cast<uint8_t*>(d.data);
            const uint8_t* src = frame->baseAddress(0);
            if (static_cast<uint32_t>(frame->bytesPerRow(0)) == stride) {
                std::memcpy(dst, src, static_cast<size_t>(stride) * rows);
            } else {
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(dst + y * stride, src + y * frame->bytesPerRow(0), rowBytes);
            }
            d.chunk->offset = 0;
            d.chunk->stride = static_cast<int32_t>(stride);
            d.chunk->size = stride * rows;
        }
        pw_stream_queue_buffer(pwStream, b);
        ++delivered;
        probeFrame(FrameStep::Queued, *frame);
    }

    void consume(Outlet& outlet) {
        pw_buffer* b = pw_stream_dequeue_buffer(outlet.pwStream);
        if (!b)
            return;
        PixelBufferRef copy = copyIn(outlet, b->buffer);
        pw_stream_queue_buffer(outlet.pwStream, b);
        if (copy)
            stream->deliverFromClient(copy);
    }

    // Copies what a client wrote into a buffer of our own, in the format the client sent.
    PixelBufferRef copyIn(const Outlet& outlet, spa_buffer* buf) {
        if (!outlet.formatKnown || buf->n_datas < 1)
            return nullptr;
        const FormatMap* fmt = bySpa(outlet.negotiated.format);
        if (!fmt)
            return nullptr;
        const int w = static_cast<int>(outlet.negotiated.size.width);
        const int h = static_cast<int>(outlet.negotiated.size.height);
        auto out = PixelBuffer::create(fmt->ours, w, h);
        if (!out)
            return nullptr;
        GstVideoInfo info;
        if (!gst_video_info_set_format(&info, fmt->gst, static_cast<guint>(w), static_cast<guint>(h)))
            return nullptr;
        const int planes = out->planeCount();
        for (int p = 0; p < planes; ++p) {
            const bool ownBlock = buf->n_datas > static_cast<uint32_t>(p) && buf->n_datas > 1;
            const spa_data& d = buf->datas[ownBlock ? p : 0];
            if (!d.data || !d.chunk)
                return nullptr;
            const auto* base =
                static_cast<const uint8_t*>(d.data) + (d.chunk->offset % std::max(d.maxsize, 1u));
            size_t offset = ownBlock ? 0 : info.offset[p];
            int srcStride = info.stride[p];
            if ((ownBlock || p == 0) && d.chunk->stride > 0)
                srcStride = d.chunk->stride;
            const int rows = out->plane(p).height;
            const int rowBytes = std::min(out->bytesPerRow(p), srcStride);
            const size_t available = d.chunk->size ? d.chunk->size : d.maxsize;
            if (offset + static_cast<size_t>(srcStride) * (rows - 1) + rowBytes > available)
                return nullptr; // a short buffer is not read past its end
            for (int y = 0; y < rows; ++y)
                std::memcpy(out->baseAddress(p) + static_cast<size_t>(y) * out->bytesPerRow(p),
                            base + offset + static_cast<size_t>(y) * srcStride, rowBytes);
        }
        return out;
    }

    // The formats the node offers.
    const spa_pod* enumFormat(spa_pod_builder& b) const {
        spa_fraction rate = SPA_FRACTION(static_cast<uint32_t>(frameRate), 1);
        spa_rectangle size =
            SPA_RECTANGLE(static_cast<uint32_t>(deviceWidth), static_cast<uint32_t>(deviceHeight));
        const FormatMap* own = byOurs(deviceFormat);
        if (isSource()) {
            // One fixed format with a fixed rate: clients see the real frame rate, not 0/1.
            return static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format, SPA_POD_Id(own ? own->spa : SPA_VIDEO_FORMAT_BGRA),
                SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                SPA_POD_Fraction(&rate)));
        }
        // A writer may send any size and common pixel format; the relay brings it to ours.
        spa_rectangle minSize = SPA_RECTANGLE(1, 1);
        spa_rectangle maxSize = SPA_RECTANGLE(4096, 4096);
        spa_fraction minRate = SPA_FRACTION(0, 1);
        spa_fraction maxRate = SPA_FRACTION(240, 1);
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(8, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRx,
                                   SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_I420,
                                   SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_YUY2),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
    }

    void onParamChanged(Outlet& outlet, uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format)
            return;
        if (!param) {
            // Cleared: the port's links are gone, or the node was suspended.
            outlet.formatKnown = false;
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        outlet.negotiated = info;
        outlet.formatKnown = true;
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1];
        if (isSource()) {
            params[0] =
                frameBuffers(b, static_cast<int>(info.size.width), static_cast<int>(info.size.height));
        } else {
            // Buffers must hold a whole frame of what the writer negotiated, in one block; left open, the
            // writer may get buffers too small for its frames.
            const FormatMap* fmt = bySpa(info.format);
            GstVideoInfo vinfo;
            if (!fmt || !gst_video_info_set_format(&vinfo, fmt->gst, info.size.width, info.size.height))
                return;
            params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 2, kMaxBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int>(GST_VIDEO_INFO_SIZE(&vinfo))),
                SPA_PARAM_BUFFERS_stride, SPA_POD_Int(GST_VIDEO_INFO_PLANE_STRIDE(&vinfo, 0)),
                SPA_PARAM_BUFFERS_dataType,
                SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        }
        pw_stream_update_params(outlet.pwStream, params, 1);
    }

    void onStateChanged(Outlet& outlet, pw_stream_state old, pw_stream_state state, const char* error) {
        if (state == PW_STREAM_STATE_ERROR)
            qCWarning(lcCamera) << "stream" << stream->localizedName() << "failed:" << (error ? error : "");
        if (outlet.servedNode != SPA_ID_INVALID && !outlet.link)
            service->linkSoloOutlets(); // its port may have been listed before its node id was known
        const bool nowStreaming = state == PW_STREAM_STATE_STREAMING;
        // Frames flow to the client: a later loss of our link to it counts from none again.
        if (nowStreaming)
            outlet.linkAttempts = 0;
        if (nowStreaming != (old == PW_STREAM_STATE_STREAMING) || nowStreaming != outlet.streaming.load()) {
            setStreaming(outlet, nowStreaming);
            service->reconcileAll();
        }
    }
};

namespace {
const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    using Outlet = PipeWireCameraService::Outlet;
    e.state_changed = [](void* data, pw_stream_state old, pw_stream_state state, const char* error) {
        auto* outlet = static_cast<Outlet*>(data);
        outlet->node->onStateChanged(*outlet, old, state, error);
    };
    e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
        auto* outlet = static_cast<Outlet*>(data);
        outlet->node->onParamChanged(*outlet, id, param);
    };
    e.process = [](void* data) {
        auto* outlet = static_cast<Outlet*>(data);
        outlet->node->onProcess(*outlet);
    };
    return e;
}();
} // namespace

// A link of one of our nodes, bound to learn its state: a link that fails is not left so.
struct PipeWireCameraService::LinkWatch {
    PipeWireCameraService* service = nullptr;
    uint32_t id = SPA_ID_INVALID;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    spa_hook proxyListener{};
    pw_link_state state = PW_LINK_STATE_INIT;

    void onInfo(const pw_link_info* info) {
        if (!info || !(info->change_mask & PW_LINK_CHANGE_MASK_STATE))
            return;
        const bool failedNow = info->state == PW_LINK_STATE_ERROR && state != PW_LINK_STATE_ERROR;
        state = info->state;
        if (failedNow) {
            qCInfo(lcCamera) << "a link of the camera failed:" << (info->error ? info->error : "");
            service->onLinkFailed(id);
        }
    }

    // Destroys this watch.
    void onRemoved() { service->dropLinkWatch(this); }

    LinkWatch() = default;
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;
    ~LinkWatch() {
        if (proxy) {
            spa_hook_remove(&listener);
            spa_hook_remove(&proxyListener);
            pw_proxy_destroy(proxy);
        }
    }
};

namespace {
const pw_link_events kLinkWatchEvents = [] {
    pw_link_events e{};
    e.version = PW_VERSION_LINK_EVENTS;
    e.info = [](void* data, const pw_link_info* info) {
        static_cast<PipeWireCameraService::LinkWatch*>(data)->onInfo(info);
    };
    return e;
}();

// A watch lets go of its proxy once PipeWire has removed it: destroyed sooner, when the registry reports
// the link gone, the proxy would ask PipeWire to destroy an object it no longer knows.
const pw_proxy_events kLinkWatchProxyEvents = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = [](void* data) { static_cast<PipeWireCameraService::LinkWatch*>(data)->onRemoved(); };
    return e;
}();

// Our link from a client's own node to the client: when it fails or goes while the client stays, it is
// made again (linkSoloOutlets).
const pw_proxy_events kSoloLinkEvents = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    auto lost = [](void* data) {
        auto* outlet = static_cast<PipeWireCameraService::Outlet*>(data);
        outlet->node->dropSoloLink(*outlet);
    };
    e.removed = lost;
    e.error = [](void* data, int, int res, const char* message) {
        auto* outlet = static_cast<PipeWireCameraService::Outlet*>(data);
        qCWarning(lcCamera) << "our link to a client that names no format failed:" << spa_strerror(res)
                            << (message ? message : "");
        outlet->node->dropSoloLink(*outlet);
    };
    return e;
}();
} // namespace

// A node whose listing shows a stream that names no format: bound to read the properties its listing leaves
// out (its target, whether it lets the session manager link it again).
struct PipeWireCameraService::NodeProbe {
    PipeWireCameraService* service = nullptr;
    uint32_t id = SPA_ID_INVALID;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    spa_hook proxyListener{};
    bool read = false;
    bool listedAtConnect = false; // there before this connection's camera

    void onInfo(const pw_node_info* info) {
        if (read || !info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS))
            return;
        read = true;
        service->onReaderListed(id, info->props, listedAtConnect);
    }
    // Destroys this probe.
    void onRemoved() { service->dropNodeProbe(this); }

    NodeProbe() = default;
    NodeProbe(const NodeProbe&) = delete;
    NodeProbe& operator=(const NodeProbe&) = delete;
    ~NodeProbe() {
        if (proxy) {
            spa_hook_remove(&listener);
            spa_hook_remove(&proxyListener);
            pw_proxy_destroy(proxy);
        }
    }
};

namespace {
const pw_node_events kNodeProbeEvents = [] {
    pw_node_events e{};
    e.version = PW_VERSION_NODE_EVENTS;
    e.info = [](void* data, const pw_node_info* info) {
        static_cast<PipeWireCameraService::NodeProbe*>(data)->onInfo(info);
    };
    return e;
}();

// Like a link's watch, a probe lets go of its proxy once PipeWire has removed the node.
const pw_proxy_events kNodeProbeProxyEvents = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = [](void* data) { static_cast<PipeWireCameraService::NodeProbe*>(data)->onRemoved(); };
    return e;
}();
} // namespace

PipeWireCameraService::PipeWireCameraService(CameraExtensionProvider& provider)
    : provider_(provider), listeners_(std::make_unique<Listeners>()) {
    static std::once_flag once;
    std::call_once(once, [] {
        pw_init(nullptr, nullptr);
        gstreamer::ensureInitialized();
    });
}

PipeWireCameraService::~PipeWireCameraService() {
    // Detach first: once this returns no send is in flight and none reaches the nodes.
    for (auto& node : nodes_)
        node->stream->setTransport(nullptr);
    if (loop_) {
        // Node objects outlive their streams until the loop thread has stopped: a wake-up still pending
        // for one then finds no stream and does nothing.
        pw_thread_loop_lock(loop_);
        if (retryTimer_) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), retryTimer_);
            retryTimer_ = nullptr;
        }
        if (moveTimer_) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), moveTimer_);
            moveTimer_ = nullptr;
        }
        disconnectCore();
        for (auto& node : nodes_) {
            if (node->wake) {
                pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), node->wake);
                node->wake = nullptr;
            }
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        if (context_)
            pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
}

void PipeWireCameraService::setFrameProbe(FrameProbe probe) {
    frameProbe = probe;
}

bool PipeWireCameraService::start() {
    loop_ = pw_thread_loop_new("velmora-camera", nullptr);
    if (!loop_)
        return false;
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_ || pw_thread_loop_start(loop_) < 0) {
        qCWarning(lcCamera) << "cannot start the PipeWire loop";
        return false;
    }
    pw_thread_loop_lock(loop_);
    // The loop answers the listing: a stream that names no format is pointed at its target before the
    // session manager, which runs raised, handles it (see onRegistryGlobal).
    pw_loop_invoke(
        pw_thread_loop_get_loop(loop_),
        [](spa_loop*, bool, uint32_t, const void*, size_t, void*) {
            raiseCurrentThreadPriority();
            return 0;
        },
        0, nullptr, 0, false, nullptr);
    moveTimer_ = pw_loop_add_timer(
        pw_thread_loop_get_loop(loop_),
        [](void* data, uint64_t) { static_cast<PipeWireCameraService*>(data)->onMoveTimer(); }, this);
    retryTimer_ = pw_loop_add_timer(
        pw_thread_loop_get_loop(loop_),
        [](void* data, uint64_t) { static_cast<PipeWireCameraService*>(data)->onRetryTimer(); }, this);

    for (CameraExtensionDevice* device : provider_.devices()) {
        for (CameraExtensionStream* stream : device->streams()) {
            const auto formats = stream->source()->formats();
            if (formats.empty() || !formats.front().formatDescription)
                continue;
            auto node = std::make_unique<Node>();
            node->service = this;
            node->primary.node = node.get();
            node->anyFormat.node = node.get();
            node->stream = stream;
            const auto& desc = *formats.front().formatDescription;
            node->deviceFormat = desc.mediaSubType;
            node->deviceWidth = desc.width;
            node->deviceHeight = desc.height;
            const Time d = formats.front().minFrameDuration;
            node->frameRate = d.valid && d.value > 0 ? static_cast<int>(d.timescale / d.value) : 30;
            node->description = (stream->direction() == StreamDirection::Source ? device->localizedName()
                                                                                : stream->localizedName())
                                    .toUtf8();
            if (node->isSource())
                node->wake = pw_loop_add_event(pw_thread_loop_get_loop(loop_), &Node::onWake, node.get());
            stream->setTransport(node.get());
            nodes_.push_back(std::move(node));
        }
    }
    if (!connectCore()) {
        qCWarning(lcCamera) << "cannot connect to PipeWire:" << strerror(errno) << "- waiting for it";
        waitingLogged_ = true;
        scheduleRetry(kRetryNs);
    }
    pw_thread_loop_unlock(loop_);
    return true;
}

// Loop thread, loop locked. Connects the core, the registry and every node.
bool PipeWireCameraService::connectCore() {
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_)
        return false;
    coreLost_ = false;
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = [](void* data, uint32_t id, int, int res, const char* message) {
            static_cast<PipeWireCameraService*>(data)->onCoreError(id, res, message);
        };
        e.done = [](void* data, uint32_t id, int seq) {
            if (id == PW_ID_CORE)
                static_cast<PipeWireCameraService*>(data)->onCoreDone(seq);
        };
        return e;
    }();
    pw_core_add_listener(core_, &listeners_->core, &coreEvents, this);

    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            static_cast<PipeWireCameraService*>(data)->onRegistryGlobal(id, type, props);
        };
        e.global_remove = [](void* data, uint32_t id) {
            static_cast<PipeWireCameraService*>(data)->onRegistryRemove(id);
        };
        return e;
    }();
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &listeners_->registry, &registryEvents, this);
    // The camera is published once the anchor is there (see onReaderListed): a reader that comes at once
    // finds it. The anchor left by an earlier run is used again, once the listing shows whether there is one.
    listedSync_ = pw_core_sync(core_, PW_ID_CORE, 0);
    if (listedSync_ < 0)
        publishNodes();
    waitingLogged_ = false;
    return true;
}

void PipeWireCameraService::publishNodes() {
    if (published_ || !core_)
        return;
    published_ = true;
    for (auto& node : nodes_)
        connectNode(*node);
    if (everConnected_)
        qCInfo(lcCamera) << "connected to PipeWire again; the camera is published";
    everConnected_ = true;
}

// Loop thread, loop locked. Lets go of everything that belonged to the old connection; clients and
// streams that were running are told they ended.
void PipeWireCameraService::disconnectCore() {
    pendingMoves_.clear();
    reconnectingReaders_.clear();
    prePointed_.clear();
    sharedId_ = SPA_ID_INVALID;
    sharedSerial_.clear();
    nodeProbes_.clear(); // their proxies go before the core
    targetHeard_.clear();
    linkedUnpointed_.clear();
    waitingReaders_.clear();
    metadataTargets_.clear();
    cameraSerials_.clear();
    if (metadata_) {
        spa_hook_remove(&listeners_->metadata);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata_));
    }
    metadata_ = nullptr;
    metadataId_ = SPA_ID_INVALID;
    anchorId_ = SPA_ID_INVALID;
    anchorSerial_.clear();
    // The core's disconnect does not free a proxy made by create_object; the anchor lingers in PipeWire.
    if (anchorProxy_)
        pw_proxy_destroy(anchorProxy_);
    anchorProxy_ = nullptr;
    listedSync_ = -1;
    anchorSync_ = -1;
    published_ = false;
    removing_.clear();
    linkWatches_.clear(); // their proxies go with the core
    goneLinkWatches_.clear();

    for (auto& node : nodes_) {
        while (!node->solo.empty())
            releaseSolo(*node, node->solo.size() - 1);
        for (Outlet* outlet : {&node->primary, &node->anyFormat}) {
            if (outlet->pwStream) {
                spa_hook_remove(&outlet->listener);
                pw_stream_destroy(outlet->pwStream);
                outlet->pwStream = nullptr;
            }
            node->setStreaming(*outlet, false);
            outlet->formatKnown = false;
        }
    }
    ports_.clear();
    while (!awaitingRemoval_.empty())
        pw_proxy_destroy(*awaitingRemoval_.begin()); // its holder takes it out of the set
    if (registry_) {
        spa_hook_remove(&listeners_->registry);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
    }
    if (core_) {
        spa_hook_remove(&listeners_->core);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    links_.clear();
    reconcileAll();
}

bool PipeWireCameraService::connectNode(Node& node) {
    if (!connectOutlet(node, node.primary, OutletKind::Camera))
        return false;
    // Without the second node the camera still serves every client that names a format.
    if (node.isSource())
        connectOutlet(node, node.anyFormat, OutletKind::AnyFormat);
    return true;
}

bool PipeWireCameraService::connectOutlet(Node& node, Outlet& outlet, OutletKind kind) {
    CameraExtensionStream* stream = node.stream;
    const bool source = stream->direction() == StreamDirection::Source;
    const bool anyFormat = kind != OutletKind::Camera;
    pw_properties* props = nullptr;
    if (anyFormat) {
        // No media type and a class without one: the session manager pairs it only with streams that
        // have none either. The object path is what their target names; a node of one client has none,
        // so that the session manager sends nobody else to it.
        props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Stream/Output/Unknown", PW_KEY_NODE_NAME,
                                  "velmora-camera-any-format", PW_KEY_NODE_DESCRIPTION,
                                  "VELMORA CAMERA for clients that name no format", nullptr);
        if (kind == OutletKind::AnyFormat)
            pw_properties_set(props, PW_KEY_OBJECT_PATH, "velmora-camera");
    } else {
        props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                  source ? "Capture" : "Playback", PW_KEY_MEDIA_ROLE, "Camera",
                                  PW_KEY_MEDIA_CLASS, source ? "Video/Source" : "Video/Sink",
                                  PW_KEY_NODE_NAME, source ? "velmora-camera" : "velmora-camera-sink",
                                  PW_KEY_NODE_DESCRIPTION, node.description.constData(), nullptr);
    }
    outlet.pwStream = pw_stream_new(
        core_, anyFormat ? "velmora-camera-any-format" : (source ? "velmora-camera" : "velmora-camera-sink"),
        props);
    if (!outlet.pwStream)
        return false;
    pw_stream_add_listener(outlet.pwStream, &outlet.listener, &kStreamEvents, &outlet);

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[2] = {node.enumFormat(b), nullptr};
    uint32_t paramCount = 1;
    if (source) {
        // The camera's format is fixed, so are its buffers: a node's port offers them from the start. A
        // link set up before the node has answered its format would otherwise take the client's open
        // choice alone, blocks with no size, which the client's reader takes as a buffer without memory.
        params[paramCount++] = frameBuffers(b, node.deviceWidth, node.deviceHeight);
    }
    // The camera and the shared node never carry frames: their clients are moved to a node of their own
    // before anything flows (see Node).
    const bool inactive = source && kind != OutletKind::Solo;
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_MAP_BUFFERS | (source ? PW_STREAM_FLAG_DRIVER : PW_STREAM_FLAG_NONE) |
        (inactive ? PW_STREAM_FLAG_INACTIVE : PW_STREAM_FLAG_NONE));
    const int rc = pw_stream_connect(outlet.pwStream, source ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT,
                                     PW_ID_ANY, flags, params, paramCount);
    if (rc < 0) {
        qCWarning(lcCamera) << "cannot connect the stream" << stream->localizedName()
                            << (anyFormat ? "for clients that name no format" : "") << spa_strerror(rc);
        spa_hook_remove(&outlet.listener);
        pw_stream_destroy(outlet.pwStream);
        outlet.pwStream = nullptr;
        return false;
    }
    return true;
}

// The session manager counts its link as made only once it has set it up; a link removed before that
// counts as failed, and the session manager then destroys the client. It learns of the link when we do,
// so it is given a moment before its link goes.
void PipeWireCameraService::scheduleMoves() {
    uint64_t next = UINT64_MAX;
    for (const auto& move : pendingMoves_)
        next = std::min(next, move.dueNs);
    // Links from a client's own node waiting out their pause before they are made again.
    const uint64_t now = monotonicNowNs();
    for (const auto& node : nodes_)
        for (const auto& outlet : node->solo)
            if (!outlet->link && outlet->nextLinkNs > now && outlet->linkAttempts < kMaxSoloLinkAttempts)
                next = std::min(next, outlet->nextLinkNs);
    for (const auto& [id, reader] : waitingReaders_)
        next = std::min(next, reader.dueNs);
    if (next == UINT64_MAX)
        return;
    timespec value{static_cast<time_t>(next / SPA_NSEC_PER_SEC), static_cast<long>(next % SPA_NSEC_PER_SEC)};
    timespec interval{0, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), moveTimer_, &value, &interval, true);
}

void PipeWireCameraService::onMoveTimer() {
    const uint64_t now = monotonicNowNs();
    std::vector<PendingMove> due;
    for (auto it = pendingMoves_.begin(); it != pendingMoves_.end();) {
        if (it->dueNs <= now) {
            due.push_back(*it);
            it = pendingMoves_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& move : due)
        moveToOwnNode(move.id, move.link, move.failedMoves);
    serveUnlinkedReaders();
    linkSoloOutlets();
    scheduleMoves();
}

bool PipeWireCameraService::linkMatches(uint32_t id, const Link& expected) const {
    const auto link = links_.find(id);
    return link != links_.end() && link->second.outputNode == expected.outputNode &&
           link->second.inputNode == expected.inputNode && link->second.inputPort == expected.inputPort;
}

void PipeWireCameraService::dropLinkWatch(LinkWatch* watch) {
    const auto gone = std::find_if(goneLinkWatches_.begin(), goneLinkWatches_.end(),
                                   [watch](const auto& entry) { return entry.get() == watch; });
    if (gone != goneLinkWatches_.end()) {
        goneLinkWatches_.erase(gone);
        return;
    }
    const auto live = linkWatches_.find(watch->id);
    if (live != linkWatches_.end() && live->second.get() == watch)
        linkWatches_.erase(live);
}

void PipeWireCameraService::watchLink(uint32_t id) {
    if (!registry_ || linkWatches_.count(id))
        return;
    auto watch = std::make_unique<LinkWatch>();
    watch->service = this;
    watch->id = id;
    watch->proxy =
        static_cast<pw_proxy*>(pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
    if (!watch->proxy)
        return;
    pw_link_add_listener(reinterpret_cast<pw_link*>(watch->proxy), &watch->listener, &kLinkWatchEvents,
                         watch.get());
    pw_proxy_add_listener(watch->proxy, &watch->proxyListener, &kLinkWatchProxyEvents, watch.get());
    linkWatches_[id] = std::move(watch);
}

// A link of ours that failed: from a client's own node it is made again. The session manager's links to
// the camera never negotiate; one that failed all the same is not waited on.
void PipeWireCameraService::onLinkFailed(uint32_t id) {
    const auto failed = links_.find(id);
    if (failed == links_.end())
        return;
    const Link link = failed->second;
    for (auto& node : nodes_) {
        if (!node->isSource())
            continue;
        if (link.outputNode == node->primary.nodeId() || link.outputNode == node->anyFormat.nodeId()) {
            moveToOwnNode(id, link);
            return;
        }
        for (const auto& outlet : node->solo) {
            if (link.outputNode == outlet->nodeId()) {
                // Removed, it is made again once PipeWire lists it gone. Our own goes with its proxy.
                if (outlet->link && pw_proxy_get_bound_id(outlet->link) == id)
                    node->dropSoloLink(*outlet);
                else
                    removeLink(id);
                return;
            }
        }
    }
}

void PipeWireCameraService::scheduleRetry(uint64_t delayNs) {
    timespec value{static_cast<time_t>(delayNs / SPA_NSEC_PER_SEC),
                   static_cast<long>(delayNs % SPA_NSEC_PER_SEC)};
    timespec interval{0, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retryTimer_, &value, &interval, false);
}

// Loop thread. An error on the core itself is the connection going away (PipeWire ended or restarted):
// the old objects are released from the timer, not from inside the core's own event.
void PipeWireCameraService::onCoreError(uint32_t id, int res, const char* message) {
    if (id != PW_ID_CORE || coreLost_)
        return;
    if (res != -EPIPE) {
        qCWarning(lcCamera) << "PipeWire reported an error:" << spa_strerror(res) << (message ? message : "");
        return;
    }
    coreLost_ = true;
    qCWarning(lcCamera) << "lost the connection to PipeWire; the camera reconnects by itself";
    scheduleRetry(1);
}

void PipeWireCameraService::onRetryTimer() {
    if (coreLost_ || !core_)
        disconnectCore();
    if (core_)
        return;
    if (connectCore())
        return;
    if (!waitingLogged_) {
        qCWarning(lcCamera) << "PipeWire is not there yet:" << strerror(errno) << "- trying again";
        waitingLogged_ = true;
    }
    scheduleRetry(kRetryNs);
}

void PipeWireCameraService::onRegistryGlobal(uint32_t id, const char* type, const spa_dict* props) {
    if (!type)
        return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        const uint32_t node = dictUint(props, PW_KEY_NODE_ID);
        const char* direction = props ? spa_dict_lookup(props, PW_KEY_PORT_DIRECTION) : nullptr;
        if (node == SPA_ID_INVALID || !direction)
            return;
        const bool output = std::strcmp(direction, "out") == 0;
        ports_[id] = Port{node, output};
        // A reader served before its port was listed.
        for (auto& served : nodes_)
            for (auto& outlet : served->solo)
                if (!output && outlet->servedNode == node && outlet->servedPort == SPA_ID_INVALID)
                    outlet->servedPort = id;
        // The session manager links a waiting reader once the camera's port is there to link: the grace
        // counts from here, however long the camera took to set it up.
        if (output && cameraSerials_.count(node)) {
            for (auto& [reader, waiting] : waitingReaders_)
                waiting.dueNs = monotonicNowNs() + kServeGraceNs;
            scheduleMoves();
        }
        linkSoloOutlets();
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const char* name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
        if (metadata_ || !name || std::strcmp(name, "default") != 0)
            return;
        metadata_ = static_cast<pw_metadata*>(
            pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (!metadata_)
            return;
        metadataId_ = id;
        static const pw_metadata_events metadataEvents = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = [](void* data, uint32_t subject, const char* key, const char*, const char* value) {
                static_cast<PipeWireCameraService*>(data)->onTargetHeard(subject, key, value);
                return 0;
            };
            return e;
        }();
        pw_metadata_add_listener(metadata_, &listeners_->metadata, &metadataEvents, this);
        pointReconnectingReaders();
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* name = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
        const char* mediaClass = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
        const char* path = props ? spa_dict_lookup(props, PW_KEY_OBJECT_PATH) : nullptr;
        if (name && std::strcmp(name, kAnchorName) == 0) {
            onReaderListed(id, props);
        } else if (name && mediaClass && std::strcmp(name, kCameraName) == 0 &&
                   std::strcmp(mediaClass, "Video/Source") == 0) {
            const char* serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL);
            cameraSerials_[id] = serial ? QByteArray(serial) : QByteArray();
        } else if (name && path && std::strcmp(name, "velmora-camera-any-format") == 0 &&
                   std::strcmp(path, kCameraName) == 0) {
            const char* serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL);
            sharedId_ = id;
            sharedSerial_ = serial ? QByteArray(serial) : QByteArray();
        } else if (mediaClass &&
                   (std::strcmp(mediaClass, "Stream/Input/Unknown") == 0 ||
                    std::strcmp(mediaClass, "Stream/Input/Video") == 0) &&
                   registry_ && !nodeProbes_.count(id)) {
            // Its target is known only once its properties are read, a round trip later, by when the session
            // manager may have linked it to the shared node by the target it names itself, which is what
            // fails (see onReaderListed). Named by the metadata, the same target does not: it is pointed
            // there at once, and set right once its properties are read.
            const bool unknown = std::strcmp(mediaClass, "Stream/Input/Unknown") == 0;
            if (unknown && metadata_ && !sharedSerial_.isEmpty()) {
                pw_metadata_set_property(metadata_, id, "target.object", "Spa:Id", sharedSerial_.constData());
                prePointed_.insert(id);
            }
            auto probe = std::make_unique<NodeProbe>();
            probe->service = this;
            probe->id = id;
            probe->listedAtConnect = listedSync_ >= 0;
            probe->proxy = static_cast<pw_proxy*>(
                pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (!probe->proxy)
                return;
            pw_node_add_listener(reinterpret_cast<pw_node*>(probe->proxy), &probe->listener,
                                 &kNodeProbeEvents, probe.get());
            pw_proxy_add_listener(probe->proxy, &probe->proxyListener, &kNodeProbeProxyEvents, probe.get());
            nodeProbes_[id] = std::move(probe);
        }
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0)
        return;
    const uint32_t out = dictUint(props, PW_KEY_LINK_OUTPUT_NODE);
    const uint32_t in = dictUint(props, PW_KEY_LINK_INPUT_NODE);
    if (out == SPA_ID_INVALID || in == SPA_ID_INVALID)
        return;
    const Link link{out, in, dictUint(props, PW_KEY_LINK_INPUT_PORT)};
    links_[id] = link;
    if (out == sharedId_ && !targetHeard_.count(in)) {
        linkedUnpointed_.insert(in);
        warnIfLinkedUnpointed(in);
    }
    // A session manager that links a reader we linked after its grace works after all: ours goes at once and
    // its link is taken over as any other (below), so that the reader's port never holds two links.
    for (auto& node : nodes_) {
        if (!node->isSource() || (out != node->primary.nodeId() && out != node->anyFormat.nodeId()))
            continue;
        for (size_t i = node->solo.size(); i-- > 0;) {
            const Outlet& outlet = *node->solo[i];
            if (outlet.servedAfterGrace && outlet.servedNode == in && outlet.leaveSync < 0)
                releaseSolo(*node, i);
        }
    }
    for (auto& node : nodes_) {
        if (node->owns(out) || node->owns(in))
            watchLink(id);
        if (node->isSource() && (out == node->anyFormat.nodeId() || out == node->primary.nodeId())) {
            // Each client gets the whole wait, however many arrive together.
            pendingMoves_.push_back(PendingMove{id, link, monotonicNowNs() + kMoveDelayNs});
            scheduleMoves();
        }
    }
    reconcileAll();
}

void PipeWireCameraService::onRegistryRemove(uint32_t id) {
    ports_.erase(id);
    removing_.erase(id);
    const auto probe = nodeProbes_.find(id);
    if (probe != nodeProbes_.end()) {
        // The id may come back for another node before PipeWire removed the proxy.
        NodeProbe& gone = *probe->second;
        spa_hook_remove(&gone.listener);
        spa_hook_remove(&gone.proxyListener);
        destroyWhenRemoved(gone.proxy, awaitingRemoval_);
        gone.proxy = nullptr;
        nodeProbes_.erase(probe);
    }
    const auto reader = reconnectingReaders_.find(id);
    const bool pointed =
        prePointed_.erase(id) > 0 || (reader != reconnectingReaders_.end() && reader->second);
    // Its id is given to the next object at once: what we said of it must not be said of that one.
    if (metadata_ && pointed)
        pw_metadata_set_property(metadata_, id, "target.object", nullptr, nullptr);
    if (reader != reconnectingReaders_.end())
        reconnectingReaders_.erase(reader);
    if (id == sharedId_) {
        sharedId_ = SPA_ID_INVALID;
        sharedSerial_.clear();
    }
    targetHeard_.erase(id);
    linkedUnpointed_.erase(id);
    waitingReaders_.erase(id);
    metadataTargets_.erase(id);
    cameraSerials_.erase(id);
    if (id == metadataId_) {
        spa_hook_remove(&listeners_->metadata);
        targetHeard_.clear();
        metadataTargets_.clear();
        destroyWhenRemoved(reinterpret_cast<pw_proxy*>(metadata_), awaitingRemoval_);
        metadata_ = nullptr;
        metadataId_ = SPA_ID_INVALID;
        for (auto& entry : reconnectingReaders_)
            entry.second = false;
    }
    if (id == anchorId_) {
        // Taken away from outside: the readers are pointed at the next one.
        anchorId_ = SPA_ID_INVALID;
        anchorSerial_.clear();
        for (auto& entry : reconnectingReaders_)
            entry.second = false;
        if (anchorProxy_)
            destroyWhenRemoved(anchorProxy_, awaitingRemoval_);
        anchorProxy_ = nullptr;
        makeAnchorIfMissing();
    }
    // Its watch goes once PipeWire removed its proxy too; the id may come back for another link first.
    const auto watch = linkWatches_.find(id);
    if (watch != linkWatches_.end()) {
        goneLinkWatches_.push_back(std::move(watch->second));
        linkWatches_.erase(watch);
    }
    const auto goneLink = links_.find(id);
    const uint32_t unlinked = goneLink != links_.end() ? goneLink->second.inputNode : SPA_ID_INVALID;
    bool changed = links_.erase(id) > 0;
    if (changed)
        linkSoloOutlets();
    // A reader that lost its last link (the session manager let go of it, or its target went and came
    // back) is asked again after the grace, however often it was asked before.
    const auto waiting = waitingReaders_.find(unlinked);
    if (waiting != waitingReaders_.end() &&
        std::none_of(links_.begin(), links_.end(),
                     [unlinked](const auto& link) { return link.second.inputNode == unlinked; })) {
        waiting->second.dueNs = monotonicNowNs() + kServeGraceNs;
        scheduleMoves();
    }
    // A client that goes takes its own node with it: stopped now, destroyed once PipeWire has answered
    // what it sends that node as the client goes and the node stops. Sent to a node destroyed here, a
    // descriptor would stay open for good (PipeWire's client drops messages to such a node as they are).
    bool unanswered = false;
    for (auto& node : nodes_) {
        for (auto& outlet : node->solo) {
            if (outlet->leaveSync < 0 && (outlet->servedNode == id || outlet->servedPort == id)) {
                if (outlet->pwStream)
                    pw_stream_set_active(outlet->pwStream, false);
                const int sync = core_ ? pw_core_sync(core_, PW_ID_CORE, 0) : -1;
                outlet->leaveSync = std::max(sync, 0);
                unanswered = unanswered || sync < 0;
                changed = true;
            }
        }
    }
    if (unanswered)
        onCoreDone(INT_MAX); // no answer to wait for
    else if (changed)
        reconcileAll();
}

void PipeWireCameraService::onCoreDone(int seq) {
    if (listedSync_ >= 0 && seq >= listedSync_ && seq != INT_MAX) {
        listedSync_ = -1;
        makeAnchorIfMissing();
        // A new anchor is listed before PipeWire answers a sync sent after it; one that could not be made
        // leaves the camera published all the same.
        anchorSync_ = anchorProxy_ && anchorId_ == SPA_ID_INVALID ? pw_core_sync(core_, PW_ID_CORE, 0) : -1;
        if (anchorSync_ < 0)
            publishNodes();
    } else if (anchorSync_ >= 0 && seq >= anchorSync_ && seq != INT_MAX) {
        anchorSync_ = -1;
        publishNodes();
    }
    bool released = false;
    for (auto& node : nodes_) {
        for (size_t i = node->solo.size(); i-- > 0;) {
            if (node->solo[i]->leaveSync >= 0 && node->solo[i]->leaveSync <= seq) {
                releaseSolo(*node, i);
                released = true;
            }
        }
    }
    if (released)
        reconcileAll();
}

// The session manager linked a client that names no format to the shared node, or a client the camera's
// port cannot serve beside another to the camera. The client gets a node of its own, linked by us once the
// session manager's link is gone (with two links into its port the client crashes on PipeWire 0.3.65).
// The session manager keeps counting the client as placed and leaves it alone.
void PipeWireCameraService::moveToOwnNode(uint32_t linkId, const Link& expected, int failedMoves) {
    if (!linkMatches(linkId, expected))
        return;
    for (auto& node : nodes_) {
        if (!node->isSource() || (expected.outputNode != node->anyFormat.nodeId() &&
                                  expected.outputNode != node->primary.nodeId()))
            continue;
        // A client that has a node of its own and was linked again: its port takes one link, ours.
        for (const auto& outlet : node->solo) {
            if (outlet->servedNode == expected.inputNode && outlet->leaveSync < 0) {
                removeLink(linkId);
                return;
            }
        }
        uint32_t port = expected.inputPort;
        if (port == SPA_ID_INVALID) {
            // A link listed without its input port: the client's own input port, once listed.
            const auto listed = std::find_if(ports_.begin(), ports_.end(), [&](const auto& entry) {
                return entry.second.node == expected.inputNode && !entry.second.output;
            });
            port = listed == ports_.end() ? SPA_ID_INVALID : listed->first;
        }
        auto outlet = std::make_unique<Outlet>();
        outlet->node = node.get();
        outlet->servedNode = expected.inputNode;
        outlet->servedPort = port;
        outlet->sharedLink = linkId;
        outlet->sharedEnds = expected;
        if (port == SPA_ID_INVALID || !connectOutlet(*node, *outlet, OutletKind::Solo)) {
            // The client stays on a node that never runs until it is moved: tried again, later each time.
            if (failedMoves == 0)
                qCWarning(lcCamera) << "cannot move a client to a node of its own yet; trying again";
            pendingMoves_.push_back(PendingMove{linkId, expected,
                                                monotonicNowNs() + backoffNs(kMoveRetryNs, failedMoves + 1),
                                                failedMoves + 1});
            scheduleMoves();
            return;
        }
        removeLink(linkId);
        node->solo.push_back(std::move(outlet));
        linkSoloOutlets();
        return;
    }
}

// Links each client's own node to the client once the node's output port is listed.
void PipeWireCameraService::linkSoloOutlets() {
    if (!core_)
        return;
    for (auto& node : nodes_) {
        for (auto& outlet : node->solo) {
            const uint32_t own = outlet->nodeId();
            if (outlet->link || own == SPA_ID_INVALID || outlet->leaveSync >= 0 ||
                linkMatches(outlet->sharedLink, outlet->sharedEnds))
                continue;
            // One that failed is made again once PipeWire lists it gone: the same ports take one link.
            const bool linked = std::any_of(links_.begin(), links_.end(), [&](const auto& entry) {
                return entry.second.outputNode == own && entry.second.inputPort == outlet->servedPort;
            });
            // A client's port that is gone (or not listed yet) takes no link; its listing asks again. Nor
            // does one the session manager linked to the camera or the shared node, until that link is gone.
            const bool taken = std::any_of(links_.begin(), links_.end(), [&](const auto& entry) {
                return entry.second.inputPort == outlet->servedPort &&
                       (entry.second.outputNode == node->primary.nodeId() ||
                        entry.second.outputNode == node->anyFormat.nodeId());
            });
            if (linked || taken || !ports_.count(outlet->servedPort))
                continue;
            if (outlet->linkAttempts >= kMaxSoloLinkAttempts)
                continue;
            const uint64_t now = monotonicNowNs();
            if (now < outlet->nextLinkNs) {
                scheduleMoves();
                continue;
            }
            const auto port = std::find_if(ports_.begin(), ports_.end(), [own](const auto& entry) {
                return entry.second.node == own && entry.second.output;
            });
            if (port == ports_.end())
                continue;
            pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", own);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", port->first);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", outlet->servedNode);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", outlet->servedPort);
            outlet->link = static_cast<pw_proxy*>(pw_core_create_object(
                core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            if (!outlet->link) {
                qCWarning(lcCamera) << "cannot link a client that names no format to its own node";
                continue;
            }
            if (++outlet->linkAttempts == kMaxSoloLinkAttempts)
                qCWarning(lcCamera)
                    << "the link to a client that names no format keeps failing; left as it is";
            outlet->nextLinkNs = now + backoffNs(kRelinkPauseNs, outlet->linkAttempts);
            pw_proxy_add_listener(outlet->link, &outlet->linkListener, &kSoloLinkEvents, outlet.get());
        }
    }
}

// A reader that names no format and allows reconnecting reaches the camera through the shared node too, but
// WirePlumber 0.4's policy cannot keep it: it asks such a stream's media type for its default-target check
// after every link it makes to a target the stream names itself, and for its fallback when that target
// goes (our crash or quit), and the Lua error leaves its rescans stopped for the rest of the session, so
// no later reader waiting for a camera is linked. Such a reader is pointed, through the session's metadata,
// at the anchor instead: a target WirePlumber finds as long as PipeWire runs, whose links it cannot make
// and stops trying after a few, quietly. We link the reader from a node of its own, as every other; after a
// restart of ours it is served again from here.
void PipeWireCameraService::onReaderListed(uint32_t id, const spa_dict* props, bool listedAtConnect) {
    auto lookup = [props](const char* key) { return props ? spa_dict_lookup(props, key) : nullptr; };
    const char* name = lookup(PW_KEY_NODE_NAME);
    if (name && std::strcmp(name, kAnchorName) == 0) {
        const char* serial = lookup(PW_KEY_OBJECT_SERIAL);
        anchorId_ = id;
        anchorSerial_ = serial ? QByteArray(serial) : QByteArray::number(id);
        pointReconnectingReaders();
        return;
    }
    const char* mediaClass = lookup(PW_KEY_MEDIA_CLASS);
    const char* target = lookup(PW_KEY_TARGET_OBJECT);
    if (!target)
        target = lookup("node.target");
    if (spa_atob(lookup(PW_KEY_NODE_AUTOCONNECT))) {
        // Whether it names the camera is asked once the grace is over: the metadata may name its target.
        waitingReaders_[id] =
            WaitingReader{QByteArray(target ? target : ""), spa_atob(lookup(PW_KEY_NODE_DONT_RECONNECT)),
                          listedAtConnect, monotonicNowNs() + kServeGraceNs};
        scheduleMoves();
    }
    const bool ours = mediaClass && std::strcmp(mediaClass, "Stream/Input/Unknown") == 0 &&
                      !lookup(PW_KEY_MEDIA_TYPE) && target && std::strcmp(target, kCameraName) == 0 &&
                      spa_atob(lookup(PW_KEY_NODE_AUTOCONNECT));
    if (!ours && prePointed_.erase(id) > 0 && metadata_) {
        // Not a reader of ours: left to the target it names.
        pw_metadata_set_property(metadata_, id, "target.object", nullptr, nullptr);
        return;
    }
    // One that does not allow reconnecting stays with the shared node, which it never outlives.
    if (!ours || spa_atob(lookup(PW_KEY_NODE_DONT_RECONNECT)))
        return;
    reconnectingReaders_[id] = false;
    warnIfLinkedUnpointed(id);
    pointReconnectingReaders();
    // Should the session manager link the reader before it reads the metadata, its link is taken away first
    // (moveToOwnNode); the pause lets it show.
    if (!serveFromOwnNode(id, monotonicNowNs() + kMoveDelayNs))
        qCWarning(lcCamera) << "cannot make a node of its own for a reader that names no format";
}

// Gives a reader a node of its own, linked by us (linkSoloOutlets) not before `linkAfterNs`.
bool PipeWireCameraService::serveFromOwnNode(uint32_t reader, uint64_t linkAfterNs, bool afterGrace) {
    for (auto& node : nodes_) {
        if (!node->isSource())
            continue;
        auto outlet = std::make_unique<Outlet>();
        outlet->node = node.get();
        outlet->servedNode = reader;
        const auto port = std::find_if(ports_.begin(), ports_.end(), [reader](const auto& entry) {
            return entry.second.node == reader && !entry.second.output;
        });
        outlet->servedPort = port == ports_.end() ? SPA_ID_INVALID : port->first;
        outlet->nextLinkNs = linkAfterNs;
        outlet->servedAfterGrace = afterGrace;
        if (!connectOutlet(*node, *outlet, OutletKind::Solo))
            return false;
        node->solo.push_back(std::move(outlet));
        scheduleMoves();
        reconcileAll();
        return true;
    }
    return false;
}

bool PipeWireCameraService::namesOurCamera(const QByteArray& target) const {
    if (target.isEmpty())
        return false;
    if (target == kCameraName || target == sharedSerial_ || target == anchorSerial_)
        return true;
    return std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& node) {
        const auto camera = cameraSerials_.find(node->primary.nodeId());
        return node->isSource() && camera != cameraSerials_.end() && camera->second == target;
    });
}

// With WirePlumber 0.4's linking stopped for the session (see warnIfLinkedUnpointed), a reader waiting for
// the camera would wait for good. A reader whose target names the camera, by name or serial, in its own
// properties or in the metadata (which the session manager goes by first), and that no one linked a second
// after it and the camera's port were listed, is linked by us from a node of its own, as every other reader.
// Should the session manager link it later all the same, our link goes as its link is listed, and its link
// is taken over as any other (moveToOwnNode): the reader has one link at a time. A reader that was there
// before our camera and asks not to be linked again once its target went (pipewiresrc does) is left to that
// choice.
void PipeWireCameraService::serveUnlinkedReaders() {
    const uint64_t now = monotonicNowNs();
    for (auto& [id, reader] : waitingReaders_) {
        if (reader.dueNs > now)
            continue;
        reader.dueNs = UINT64_MAX; // asked again when its target in the metadata or the camera changes
        const auto pointed = metadataTargets_.find(id);
        const QByteArray& target = pointed != metadataTargets_.end() ? pointed->second : reader.target;
        if (!namesOurCamera(target) || (reader.dontReconnect && reader.listedAtConnect))
            continue;
        const bool cameraListed = std::any_of(nodes_.begin(), nodes_.end(), [this](const auto& node) {
            const uint32_t camera = node->primary.nodeId();
            return node->isSource() && cameraSerials_.count(camera) &&
                   std::any_of(ports_.begin(), ports_.end(), [camera](const auto& port) {
                       return port.second.node == camera && port.second.output;
                   });
        });
        const bool linked =
            std::any_of(links_.begin(), links_.end(),
                        [&](const auto& link) { return link.second.inputNode == id; }) ||
            std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& node) {
                return std::any_of(node->solo.begin(), node->solo.end(),
                                   [&](const auto& outlet) { return outlet->servedNode == id; });
            });
        if (!cameraListed || linked)
            continue;
        if (serveFromOwnNode(id, now, true))
            qCInfo(lcCamera)
                << "the session manager left a reader of the camera unlinked; the camera links it";
        else
            qCWarning(lcCamera)
                << "cannot make a node of its own for a reader the session manager left unlinked";
    }
}

// The session manager's metadata tells every client what was set in it, in the order it took each change:
// a target of ours for a stream that comes back before the session manager's link to that stream was
// taken first.
void PipeWireCameraService::onTargetHeard(uint32_t subject, const char* key, const char* value) {
    if (!key || std::strcmp(key, "target.object") != 0)
        return;
    if (value)
        metadataTargets_[subject] = value;
    else
        metadataTargets_.erase(subject);
    const auto waiting = waitingReaders_.find(subject);
    if (waiting != waitingReaders_.end()) {
        waiting->second.dueNs = monotonicNowNs() + kServeGraceNs;
        scheduleMoves();
    }
    if (value && ((!sharedSerial_.isEmpty() && sharedSerial_ == value) ||
                  (!anchorSerial_.isEmpty() && anchorSerial_ == value)))
        targetHeard_.insert(subject);
    else
        targetHeard_.erase(subject);
}

// A reader that names no format and allows reconnecting, linked by the session manager before it took the
// target we gave: WirePlumber 0.4's policy then failed on the reader's missing media type and may have
// stopped linking for the rest of the session. The camera serves the reader all the same; the person is
// told what else they may meet.
void PipeWireCameraService::warnIfLinkedUnpointed(uint32_t reader) {
    if (!reconnectingReaders_.count(reader) || !linkedUnpointed_.erase(reader))
        return;
    qCWarning(lcCamera) << "the session manager linked a reader that names no format before it took the "
                           "target the camera gave it; WirePlumber 0.4 may link no new stream in this "
                           "session until it is restarted, but the camera still links the readers that "
                           "name it as their target itself (see the README)";
}

void PipeWireCameraService::dropNodeProbe(NodeProbe* probe) {
    const auto entry = nodeProbes_.find(probe->id);
    if (entry != nodeProbes_.end() && entry->second.get() == probe)
        nodeProbes_.erase(entry);
}

void PipeWireCameraService::pointReconnectingReaders() {
    if (!metadata_ || anchorSerial_.isEmpty())
        return;
    for (auto& [id, pointed] : reconnectingReaders_) {
        if (pointed)
            continue;
        pw_metadata_set_property(metadata_, id, "target.object", "Spa:Id", anchorSerial_.constData());
        pointed = true;
    }
}

// Made once per PipeWire: it lingers when we go, so that readers pointed at it keep their target through a
// crash or restart of ours.
void PipeWireCameraService::makeAnchorIfMissing() {
    if (!core_ || anchorId_ != SPA_ID_INVALID || anchorProxy_ || listedSync_ >= 0)
        return;
    pw_properties* props = pw_properties_new(
        "factory.name", "support.node.driver", PW_KEY_NODE_NAME, kAnchorName, PW_KEY_NODE_DESCRIPTION,
        "VELMORA CAMERA: target of readers that name no format", PW_KEY_MEDIA_CLASS, "Stream/Output/Unknown",
        PW_KEY_OBJECT_LINGER, "true", PW_KEY_PRIORITY_DRIVER, "1", nullptr);
    anchorProxy_ = static_cast<pw_proxy*>(pw_core_create_object(
        core_, "spa-node-factory", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0));
    pw_properties_free(props);
    if (!anchorProxy_)
        qCWarning(lcCamera) << "cannot make the target of readers that name no format";
}

// Asked once per link: asked again before it is gone, PipeWire answers that it knows no such object.
void PipeWireCameraService::removeLink(uint32_t id) {
    if (registry_ && links_.count(id) && removing_.insert(id).second)
        pw_registry_destroy(registry_, id);
}

// Loop thread. Our link and the node go; the client, if still there, is left as it was.
void PipeWireCameraService::releaseSolo(Node& node, size_t index) {
    Outlet& outlet = *node.solo[index];
    if (outlet.link) {
        spa_hook_remove(&outlet.linkListener);
        // The link goes with the node, or went with the client: asking PipeWire to destroy it too would
        // name an object it may no longer know.
        destroyWhenRemoved(outlet.link, awaitingRemoval_);
    }
    if (outlet.pwStream) {
        spa_hook_remove(&outlet.listener);
        pw_stream_destroy(outlet.pwStream);
    }
    node.setStreaming(outlet, false);
    node.solo.erase(node.solo.begin() + static_cast<std::ptrdiff_t>(index));
}

// Brings what the sources were told in line with PipeWire: clients connect and are authorised before
// their stream starts; a stream stops before its last client disconnects.
void PipeWireCameraService::reconcileAll() {
    CameraExtensionProviderSource* providerSource = provider_.source();
    DispatchQueue& queue = provider_.queue();
    for (auto& node : nodes_) {
        std::map<uint32_t, bool> peers;
        for (const auto& [id, link] : links_) {
            const uint32_t ours = node->isSource() ? link.outputNode : link.inputNode;
            if (node->owns(ours))
                peers[node->isSource() ? link.inputNode : link.outputNode] = true;
        }
        // A client being moved to a node of its own, or whose link from it is being made again, stays.
        for (const auto& outlet : node->solo)
            peers[outlet->servedNode] = true;
        CameraExtensionStreamSource* streamSource = node->stream->source();
        for (const auto& [peer, _] : peers) {
            if (node->clients.count(peer))
                continue;
            auto client = std::make_shared<const Client>(
                Client{QUuid::createUuid(), peer, QString(), node->isSource()});
            node->clients[peer] = client;
            queue.async([providerSource, streamSource, client] {
                providerSource->connectClient(client);
                streamSource->authorizedToStartStreamForClient(client);
            });
        }
        // Streaming starts with the first client and ends with the last. PipeWire pausing a node in between
        // (a renegotiation, a suspend) is neither: stopping would empty the latest frame and restart the
        // page's session, and the clients that stay would see the placeholder.
        if (!node->clients.empty() && !node->started) {
            node->started = true;
            queue.async([streamSource] { streamSource->startStream(); });
        }
        for (auto it = node->clients.begin(); it != node->clients.end();) {
            if (peers.count(it->first)) {
                ++it;
                continue;
            }
            if (node->started && peers.empty()) {
                node->started = false;
                queue.async([streamSource] { streamSource->stopStream(); });
            }
            ClientRef client = it->second;
            queue.async([providerSource, client] { providerSource->disconnectClient(client); });
            it = node->clients.erase(it);
        }
    }
}

} // namespace velmora::platform::camera
