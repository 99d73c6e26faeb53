// Glass-to-glass on loopback. A page paints a frame number into each 1280 x 720 picture and notes when it
// leaves the canvas; the camera side notes when each number is first served.
// - BM_PageToCamera: the stand-in page in the web engine, the extension program serving 30 frames a second
//   on a private PipeWire, a PipeWire camera client; plus the extension process's processor use. Beside it,
//   in the same run, the bare reference: the same page through the same relay to webrtcbin -> decodebin ->
//   videoconvert -> pipewiresink, with nothing of ours in between.
// - BM_GStreamerPeerToSlot: a GStreamer page process, the WebRTC session in this process and a 30 fps pump
//   reading the latest frame: the receiving path alone.
#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include "bench/support/BareAnsweringPeer.h"
#include "bench/support/BenchExtension.h"
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchProcess.h"
#include "bench/support/RelayPeer.h"
#include "extension/WebRTCSessionController.h"
#include "platform/cameraextension/PipeWireCameraService.h"
#include "platform/cameraextension/PixelBuffer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gstreamer/GstInit.h"
#include "platform/webrtc/GstWebRTCSupport.h"
#include "tests/extension_webrtc/TestRelay.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>

using namespace velmora;
using bench::wallMs;

namespace {

constexpr int width = 1280, height = 720, stripes = 16, stripeWidth = width / stripes;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- The page's side played by GStreamer (child process) ----

class Page : public QObject {
public:
    Page(const QString& relay, const QString& id)
        : relay_(
              relay, id, [this] { relay_.send(QStringLiteral("register_page")); },
              [this](const QString& type, const QJsonObject& message) { onMessage(type, message); }) {
        // Frames leave at 30 a second whatever happens to the link, as from a canvas.
        connect(&clock_, &QTimer::timeout, this, &Page::pushFrame);
        clock_.setTimerType(Qt::PreciseTimer);
        clock_.start(33);
    }

private:
    void pushFrame() {
        if (!src_)
            return;
        const uint16_t number = uint16_t(++frame_);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, width * height * 4, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        for (int x = 0; x < width; ++x) {
            const uint8_t value = (number >> (x / stripeWidth)) & 1 ? 0xff : 0x00;
            for (int c = 0; c < 4; ++c)
                map.data[x * 4 + c] = value;
        }
        for (int y = 1; y < height; ++y)
            std::memcpy(map.data + y * width * 4, map.data, width * 4);
        gst_buffer_unmap(buffer, &map);
        std::printf("sent %u %lld\n", number, static_cast<long long>(nowNs()));
        std::fflush(stdout);
        gst_app_src_push_buffer(GST_APP_SRC(src_), buffer);
    }

    void start() {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
        pipeline_ = gst_parse_launch(
            "appsrc name=src is-live=true format=time do-timestamp=true "
            "caps=video/x-raw,format=BGRx,width=1280,height=720,framerate=30/1 ! videoconvert ! "
            "vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=4000000 ! rtpvp8pay ! "
            "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! "
            "webrtcbin name=send bundle-policy=max-bundle",
            nullptr);
        src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
        webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "send");
        platform::webrtc::gst::addLocalAddresses(webrtc_);
        g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(+[](GstElement* webrtc, Page* self) {
                             self->relay_.describe(webrtc, GST_WEBRTC_SDP_TYPE_OFFER);
                         }),
                         this);
        relay_.forwardCandidates(webrtc_);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    void onMessage(const QString& type, const QJsonObject& message) {
        if (type == QLatin1String("want-to-watch"))
            start();
        else if (type == QLatin1String("answer") && webrtc_)
            bench::RelayPeer::setRemoteDescription(webrtc_, GST_WEBRTC_SDP_TYPE_ANSWER, message);
        else if (type == QLatin1String("candidate") && webrtc_)
            bench::RelayPeer::addCandidate(webrtc_, message);
    }

    bench::RelayPeer relay_;
    QTimer clock_;
    GstElement* pipeline_ = nullptr;
    GstElement* src_ = nullptr;
    GstElement* webrtc_ = nullptr;
    unsigned frame_ = 0;
};

// ---- The extension's side (this process) ----

int decodeNumber(const platform::webrtc::VideoFrameBuffer& frame) {
    const uint8_t* row = frame.data() + (frame.height() / 2) * frame.bytesPerRow();
    const int stripe = frame.width() / stripes;
    int number = 0;
    for (int i = 0; i < stripes; ++i)
        if (row[(i * stripe + stripe / 2) * 4 + 1] > 128)
            number |= 1 << i;
    return number;
}

void BM_GStreamerPeerToSlot(benchmark::State& state) {
    for (auto _ : state) {
        test::TestRelay relay;
        std::mutex mutex;
        std::shared_ptr<const platform::webrtc::VideoFrameBuffer> slot;
        std::map<int, int64_t> sent, served;

        extension::WebRTCSessionEnvironment env = extension::WebRTCSessionEnvironment::standard();
        env.postStatus = [](const QString&) {};
        env.readWebRtcClientId = [] { return std::optional<QString>("bench"); };
        env.readStartCameraOnLaunch = [] { return std::optional<bool>(true); };
        env.signalingAddress = [a = relay.address()] { return a; };
        env.stunServer = [] { return QString(); };
        env.storeFrame = [&](auto frame) {
            std::lock_guard lock(mutex);
            slot = std::move(frame);
        };
        env.emptyFrame = [&] {
            std::lock_guard lock(mutex);
            slot.reset();
        };
        extension::WebRTCSessionController session(env);

        bench::ChildProgram page([&](const QByteArray& line) {
            unsigned number = 0;
            long long at = 0;
            if (std::sscanf(line.constData(), "sent %u %lld", &number, &at) == 2) {
                std::lock_guard lock(mutex);
                sent[int(number)] = at;
            }
        });
        page.startSelf({"--page", relay.address(), "bench"});
        bench::pumpEvents(std::chrono::milliseconds(500));
        session.forceStartWebRTC();

        // The camera's pump: 30 ticks a second, each serving what the slot holds.
        std::atomic<bool> running{true};
        std::thread camera([&] {
            auto tick = std::chrono::steady_clock::now();
            int last = -1;
            while (running) {
                tick += std::chrono::nanoseconds(1'000'000'000 / 30);
                std::this_thread::sleep_until(tick);
                std::shared_ptr<const platform::webrtc::VideoFrameBuffer> frame;
                {
                    std::lock_guard lock(mutex);
                    frame = slot;
                }
                if (!frame)
                    continue;
                const int number = decodeNumber(*frame);
                if (number != last) {
                    last = number;
                    std::lock_guard lock(mutex);
                    served.emplace(number, nowNs());
                }
            }
        });

        // Warm up until the link is up and the sender has reached full size, then measure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!session.isConnected() && std::chrono::steady_clock::now() < deadline)
            bench::pumpEvents(std::chrono::milliseconds(50));
        bench::pumpEvents(std::chrono::seconds(3));
        {
            std::lock_guard lock(mutex);
            served.clear();
        }
        const double cpuBefore = bench::processCpuSeconds(QCoreApplication::applicationPid());
        const auto wallBefore = std::chrono::steady_clock::now();
        bench::pumpEvents(std::chrono::seconds(state.range(0)));
        const double cpu = bench::processCpuSeconds(QCoreApplication::applicationPid()) - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        running = false;
        camera.join();
        session.killWebRTC();
        bench::pumpEvents(std::chrono::milliseconds(300));
        page.stop();

        std::vector<double> latencies;
        {
            std::lock_guard lock(mutex);
            for (const auto& [number, at] : served)
                if (auto it = sent.find(number); it != sent.end() && at > it->second)
                    latencies.push_back((at - it->second) / 1e6);
        }
        if (latencies.empty()) {
            state.SkipWithError("no frame was served");
            return;
        }
        state.counters["frames_served"] = double(latencies.size());
        state.counters["served_fps"] = latencies.size() / wall;
        const bench::Spread spread = bench::spreadOf(latencies);
        state.counters["g2g_median_ms"] = spread.median;
        state.counters["g2g_p95_ms"] = spread.p95;
        state.counters["extension_cpu_pct"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_GStreamerPeerToSlot)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The stand-in page in the web engine, the extension program, a PipeWire camera client ----

// Runs after the page's own 30 fps drawing in the same task, so a captured canvas always carries a number:
// 14 bits of frame number, then a white and a black marker stripe.
const char* const stampScript = R"(
(function () {
    const original = window.setInterval;
    window.__g2g = [];
    let n = 0;
    window.setInterval = function (fn, ms, ...rest) {
        if (typeof fn !== 'function' || Math.abs(ms - 1000 / 30) > 1)
            return original.call(window, fn, ms, ...rest);
        return original.call(window, function () {
            fn();
            const ctx = document.getElementById('stage').getContext('2d');
            n = (n + 1) & 0x3fff;
            for (let i = 0; i < 16; i++) {
                const bit = i < 14 ? (n >> i) & 1 : (i === 14 ? 1 : 0);
                ctx.fillStyle = bit ? '#ffffff' : '#000000';
                ctx.fillRect(i * 80, 0, 80, 720);
            }
            window.__g2g.push([n, performance.timeOrigin + performance.now()]);
        }, ms, ...rest);
    };
})();
)";

// The stamped number of a BGRA picture, or -1 when the stripes are not clean (a frame from before the
// stamping, or one the encoder smeared).
int stampOf(const uint8_t* data, int bytesPerRow, int frameWidth, int frameHeight) {
    if (frameWidth != width || frameHeight != height)
        return -1;
    const uint8_t* row = data + (height / 2) * bytesPerRow;
    int number = 0;
    for (int i = 0; i < stripes; ++i) {
        const uint8_t g = row[(i * stripeWidth + stripeWidth / 2) * 4 + 1];
        if (g > 60 && g < 195)
            return -1;
        const bool bit = g >= 195;
        if ((i == 14 && !bit) || (i == 15 && bit))
            return -1;
        if (i < 14 && bit)
            number |= 1 << i;
    }
    return number;
}

struct CameraClient {
    GstElement* pipeline = nullptr;
    std::mutex mutex;
    std::map<int, double> served; // number -> first time served (wall clock, ms)
    std::atomic<int> frames{0};
    std::atomic<int> stamped{0};

    bool start(const QString& node) {
        pipeline = gst_parse_launch(QStringLiteral("pipewiresrc target-object=%1 ! video/x-raw,format=BGRA ! "
                                                   "appsink name=sink sync=false emit-signals=true "
                                                   "max-buffers=2 drop=true")
                                        .arg(node)
                                        .toUtf8()
                                        .constData(),
                                    nullptr);
        if (!pipeline)
            return false;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        g_signal_connect(
            sink, "new-sample", G_CALLBACK(+[](GstElement* sink, CameraClient* self) -> GstFlowReturn {
                GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
                if (!sample)
                    return GST_FLOW_OK;
                const double at = wallMs();
                GstVideoInfo info;
                GstMapInfo map;
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                    gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    ++self->frames;
                    const int number = stampOf(map.data, GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                                               GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
                    gst_buffer_unmap(buffer, &map);
                    if (number >= 0) {
                        ++self->stamped;
                        std::lock_guard lock(self->mutex);
                        self->served.emplace(number, at);
                    }
                }
                gst_sample_unref(sample);
                return GST_FLOW_OK;
            }),
            this);
        gst_object_unref(sink);
        return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    ~CameraClient() {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

// ---- The bare reference (child process): webrtcbin -> decodebin -> videoconvert -> pipewiresink ----

// Prints "stage <name> <number> <wall ms>" the first time each stamped number passes a point.
class StagePrinter {
public:
    void note(const char* stage, int number, double at) {
        std::lock_guard lock(mutex_);
        if (seen_[stage].insert(number).second) {
            std::printf("stage %s %d %.3f\n", stage, number, at);
            std::fflush(stdout);
        }
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::set<int>> seen_;
};

class BareReceiver {
public:
    BareReceiver(const QString& signaling, const QString& id)
        : peer_(signaling, id, [this](GstElement* pipeline, GstPad* pad) { linkCamera(pipeline, pad); }) {}

private:
    // Runs once, when the video pad appears; from then on the frames pass GStreamer's elements only.
    void linkCamera(GstElement* pipeline, GstPad* pad) {
        // Leaving the jitter buffer: the first packet of each picture, by its timestamp.
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* self = static_cast<BareReceiver*>(data);
                const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
                std::lock_guard lock(self->mutex_);
                self->arrivals_.emplace(pts, wallMs());
                if (self->arrivals_.size() > 4096)
                    self->arrivals_.erase(self->arrivals_.begin());
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* scale = gst_element_factory_make("videoscale", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("pipewiresink", nullptr);
        // The camera's one format whatever the sender starts at (the page begins smaller): this
        // pipewiresink keeps the format it first gave PipeWire.
        GstCaps* bgra = gst_caps_from_string("video/x-raw,format=BGRA,width=1280,height=720");
        g_object_set(filter, "caps", bgra, nullptr);
        gst_caps_unref(bgra);
        // A node as the camera's, driving the graph as the camera does; frames go out as they come.
        GstStructure* props =
            gst_structure_from_string("props,node.name=velmora-bare-camera,media.class=Video/Source,"
                                      "media.type=Video,media.category=Capture,media.role=Camera",
                                      nullptr);
        g_object_set(sink, "mode", 2 /* provide */, "stream-properties", props, "client-name",
                     "velmora-bare-camera", "sync", FALSE, "async", FALSE, nullptr);
        gst_structure_free(props);
        gst_bin_add_many(GST_BIN(pipeline), convert, scale, filter, sink, nullptr);
        gst_element_link_many(convert, scale, filter, sink, nullptr);
        // Decoded and converted: the stamp is readable, the timestamp leads back to the packet.
        GstPad* converted = gst_element_get_static_pad(filter, "src");
        gst_pad_add_probe(
            converted, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* self = static_cast<BareReceiver*>(data);
                const double at = wallMs();
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                const int number = self->stampOfBuffer(pad, buffer);
                if (number < 0)
                    return GST_PAD_PROBE_OK;
                double arrived = -1;
                {
                    std::lock_guard lock(self->mutex_);
                    if (auto it = self->arrivals_.find(GST_BUFFER_PTS(buffer)); it != self->arrivals_.end())
                        arrived = it->second;
                }
                if (arrived > 0)
                    self->stages_.note("received", number, arrived);
                self->stages_.note("decoded", number, at);
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(converted);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        // pipewiresink offers its own pool to the converter, and this PipeWire's sink then sends a pool
        // buffer without memory (a critical warning, then nothing more reaches the reader). Without the
        // offer the converter writes into its own buffers and the sink copies each into a PipeWire buffer:
        // one copy from the decoder's side to PipeWire, as on our road.
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
                return GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_ALLOCATION
                           ? GST_PAD_PROBE_DROP
                           : GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        // The decoder's caps carry a variable rate (0/1); the camera declares 30 a second, so does the bare
        // road, and its readers negotiate the same format. No element in between: a rate element would
        // hold each frame until the next.
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
                    return GST_PAD_PROBE_OK;
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                GstCaps* fixed = gst_caps_copy(caps);
                gst_caps_set_simple(fixed, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
                gst_event_unref(event);
                GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(fixed);
                gst_caps_unref(fixed);
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        // Handed to PipeWire.
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* self = static_cast<BareReceiver*>(data);
                const double at = wallMs();
                if (const int number = self->stampOfBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info)); number >= 0)
                    self->stages_.note("handed", number, at);
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(sinkPad);
        for (GstElement* element : {sink, filter, scale, convert})
            gst_element_sync_state_with_parent(element);
        platform::webrtc::gst::decodeReceivedVideo(pipeline, pad, convert);
    }

    int stampOfBuffer(GstPad* pad, GstBuffer* buffer) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        GstVideoInfo info;
        const bool known = caps && gst_video_info_from_caps(&info, caps);
        if (caps)
            gst_caps_unref(caps);
        if (!known || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA)
            return -1;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return -1;
        const int number = stampOf(map.data, GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                                   GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        gst_buffer_unmap(buffer, &map);
        return number;
    }

    std::mutex mutex_;
    std::map<GstClockTime, double> arrivals_;
    StagePrinter stages_;
    // Last: its pipeline stops before the rest goes.
    bench::BareAnsweringPeer peer_;
};

struct RoadResult {
    QString error;
    std::vector<double> total;
    // Stage name -> per-frame times, in the order the frame passes them.
    std::vector<std::pair<std::string, std::vector<double>>> stages;
    double cpuPct = 0, cameraFps = 0, canvasFps = 0;
};

// One road from the page to a camera client: the extension program ("real") or the bare pipeline.
RoadResult runRoad(bool bare, int seconds, test::StandinFixture& standin) {
    RoadResult result;
    const QString clientId = bare ? QStringLiteral("bench-bare") : QStringLiteral("bench-real");
    auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    suite->set(QStringLiteral("webRtcClientId"), clientId);
    suite->set(QStringLiteral("startCameraOnLaunch"), false); // the camera client starts the session

    QWebEngineProfile profile;
    QWebEngineScript script;
    script.setSourceCode(QString::fromUtf8(stampScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    profile.scripts()->insert(script);
    // A shown view: a hidden page's timers are throttled to one a second.
    auto view = std::make_unique<QWebEngineView>();
    auto* page = new QWebEnginePage(&profile, view.get());
    view->setPage(page);
    view->resize(1280, 720);
    view->show();
    page->load(QUrl(standin.page() + QStringLiteral("?len_id=%1&isArm=true").arg(clientId)));

    // "stage <name> <number> <wall ms>" from either program.
    std::map<std::string, std::map<int, double>> marks;
    bench::ChildProgram receiver([&](const QByteArray& line) {
        char name[32] = {};
        int number = 0;
        double at = 0;
        if (std::sscanf(line.constData(), "stage %31s %d %lf", name, &number, &at) == 3)
            marks[name].emplace(number, at);
    });
    if (bare)
        receiver.startSelf({"--bare", standin.signaling(), clientId});
    else
        receiver.startSelf({"--extension", "30"});
    const QString node = bare ? QStringLiteral("velmora-bare-camera") : QStringLiteral("velmora-camera");
    if (!test::PipeWireFixture::waitForNode(node, 90000)) {
        result.error = "no camera node " + node;
        return result;
    }

    // This pipewiresink sizes its PipeWire buffers at its first frame: a reader that links before then
    // gets buffers without memory and nothing more. The reader joins once two frames went through.
    if (bare && !test::waitFor([&] { return marks["handed"].size() >= 2; }, 90000)) {
        result.error = "the bare pipeline handed no frame to PipeWire";
        return result;
    }
    auto client = std::make_unique<CameraClient>();
    client->start(node);
    if (!test::waitFor([&] { return client->stamped.load() > 0; }, 90000)) {
        result.error =
            QStringLiteral("no stamped frame reached the camera (%1 frames)").arg(client->frames.load());
        return result;
    }
    bench::pumpEvents(std::chrono::seconds(3)); // warm-up: the sender settles at full size
    {
        std::lock_guard lock(client->mutex);
        client->served.clear();
    }
    const int framesBefore = client->frames.load();
    const double windowStart = wallMs();
    const double cpuBefore = bench::processCpuSeconds(receiver.pid());
    const auto wallBefore = std::chrono::steady_clock::now();
    bench::pumpEvents(std::chrono::seconds(seconds));
    const double cpu = bench::processCpuSeconds(receiver.pid()) - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const int framesServed = client->frames.load() - framesBefore;

    QString stamps;
    bool done = false;
    page->runJavaScript(QStringLiteral("JSON.stringify(window.__g2g)"), [&](const QVariant& value) {
        stamps = value.toString();
        done = true;
    });
    test::waitFor([&] { return done; }, 10000);
    std::map<int, double> left;
    for (const auto& entry : QJsonDocument::fromJson(stamps.toUtf8()).array())
        left[entry.toArray().at(0).toInt()] = entry.toArray().at(1).toDouble();
    std::map<int, double> served;
    {
        std::lock_guard lock(client->mutex);
        served = client->served;
    }
    client.reset();
    receiver.stop();
    view.reset();

    int drawn = 0;
    for (const auto& [number, at] : left)
        drawn += at >= windowStart && at < windowStart + wall * 1000;
    // The points each road can time, in order; a stage is the time between two neighbours.
    const std::vector<std::string> points =
        bare ? std::vector<std::string>{"canvas", "received", "decoded", "handed", "client"}
             : std::vector<std::string>{"canvas", "slot", "tick", "reader-node", "client"};
    for (size_t i = 1; i < points.size(); ++i)
        result.stages.push_back({points[i - 1] + " -> " + points[i], {}});
    auto when = [&](const std::string& point, int number) -> double {
        const std::map<int, double>& times = point == "canvas"   ? left
                                             : point == "client" ? served
                                                                 : marks[point];
        auto it = times.find(number);
        return it == times.end() ? -1 : it->second;
    };
    for (const auto& [number, at] : served) {
        const double start = when("canvas", number);
        if (start < 0 || at <= start)
            continue;
        result.total.push_back(at - start);
        std::vector<double> times;
        for (const auto& point : points)
            times.push_back(when(point, number));
        if (std::find(times.begin(), times.end(), -1.0) != times.end())
            continue;
        for (size_t i = 1; i < times.size(); ++i)
            result.stages[i - 1].second.push_back(times[i] - times[i - 1]);
    }
    if (result.total.empty())
        result.error = "no stamped frame could be matched";
    result.cpuPct = 100.0 * cpu / wall;
    result.cameraFps = framesServed / wall;
    result.canvasFps = drawn / wall;
    return result;
}

void printRoad(const char* name, const RoadResult& road) {
    if (!road.error.isEmpty()) {
        std::printf("  %s: %s\n", name, qPrintable(road.error));
        return;
    }
    std::printf("  %s: camera %.1f fps, canvas %.1f fps, receiver cpu %.1f%%; stages:\n", name,
                road.cameraFps, road.canvasFps, road.cpuPct);
    for (const auto& [stage, values] : road.stages)
        bench::printStage(stage.c_str(), bench::spreadOf(values));
}

// The extension program against the bare pipeline, the same page through the same signaling relay, in
// one run. The page's own canvas -> sent cannot be seen from outside the web engine; it is inside the
// first stage of both roads. The real road's frame waits in the latest-frame slot for the frame timer's
// next tick (up to a period, 33 ms at 30 a second); the bare road hands each frame on as it is decoded.
void BM_PageToCamera(benchmark::State& state) {
    for (auto _ : state) {
        platform::gstreamer::ensureInitialized();
        test::PipeWireFixture pipewire;
        if (!pipewire.start()) {
            state.SkipWithError(qPrintable(QStringLiteral("no PipeWire: ") + pipewire.lastError()));
            return;
        }
        test::StandinFixture standin;
        standin.writeConfig();
        const RoadResult real = runRoad(false, state.range(0), standin);
        const RoadResult bare = runRoad(true, state.range(0), standin);
        std::printf(
            "\nGlass-to-glass, same page, same relay, same run (goal: p95 < 50 ms, ratio <= 1.2x):\n");
        const bench::Spread r = bench::spreadOf(real.total), b = bench::spreadOf(bare.total);
        bench::printBeside("canvas -> camera client", r, b);
        printRoad("real", real);
        printRoad("bare", bare);
        std::printf("\n");
        std::fflush(stdout);
        if (!real.error.isEmpty() || !bare.error.isEmpty()) {
            state.SkipWithError(
                qPrintable((!real.error.isEmpty() ? "extension: " + real.error : "bare: " + bare.error)));
            return;
        }
        state.counters["g2g_median_ms"] = r.median;
        state.counters["g2g_p95_ms"] = r.p95;
        state.counters["bare_median_ms"] = b.median;
        state.counters["bare_p95_ms"] = b.p95;
        state.counters["ratio_median"] = bench::ratio(r.median, b.median);
        state.counters["ratio_p95"] = bench::ratio(r.p95, b.p95);
        state.counters["frames_real"] = double(r.count);
        state.counters["frames_bare"] = double(b.count);
        state.counters["extension_cpu_pct"] = real.cpuPct;
        state.counters["bare_cpu_pct"] = bare.cpuPct;
    }
}
// 25 s per road: at least 600 frames of each at 30 a second after the warm-up.
BENCHMARK(BM_PageToCamera)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--page") {
        QCoreApplication app(argc, argv);
        Page page(argv[2], argv[3]);
        return app.exec();
    }
    if (argc == 4 && std::string(argv[1]) == "--bare") {
        QCoreApplication app(argc, argv);
        BareReceiver receiver(argv[2], argv[3]);
        return app.exec();
    }
    if (argc == 3 && std::string(argv[1]) == "--extension") {
        QCoreApplication app(argc, argv);
        // The slot's stamp: when each stamped number is stored for the frame timer to serve; then when the
        // camera's tick hands it to PipeWire, and when it is queued on the reader's own node.
        static StagePrinter stages;
        using Service = platform::camera::PipeWireCameraService;
        Service::setFrameProbe([](Service::FrameStep step, const platform::camera::PixelBuffer& frame) {
            const double at = wallMs();
            if (const int number =
                    stampOf(frame.baseAddress(0), frame.bytesPerRow(0), frame.width(), frame.height());
                number >= 0)
                stages.note(step == Service::FrameStep::Ticked ? "tick" : "reader-node", number, at);
        });
        return bench::runExtensionProgram(
            std::atoi(argv[2]), [](const platform::webrtc::VideoFrameBuffer& frame) {
                if (const int number =
                        stampOf(frame.data(), frame.bytesPerRow(), frame.width(), frame.height());
                    number >= 0)
                    stages.note("slot", number, wallMs());
            });
    }
    // Private folders, session bus and PipeWire, as in the tests.
    test::TestEnvironment::setUp();
    bench::setUpWebEngine();
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    test::TestEnvironment::tearDown();
    return 0;
}
