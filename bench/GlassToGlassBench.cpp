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
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/WebRTCSessionController.h"
#include "extension/WebRTCSessionControlling.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/cameraextension/PixelBuffer.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/webrtc/GstWebRTCSupport.h"
#include "tests/extension_webrtc/TestRelay.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int width = 1280, height = 720, stripes = 16, stripeWidth = width / stripes;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- The page's side (child process) ----

class Page : public QObject {
public:
    Page(const QString& relay, const QString& id) : id_(id) {
        velmora::platform::webrtc::gst::ensureInitialized();
        connect(&socket_, &QWebSocket::connected, this, [this] {
            send({{"id", id_}, {"type", "register_page"}});
        });
        connect(&socket_, &QWebSocket::textMessageReceived, this, &Page::onMessage);
        socket_.open(QUrl(relay));
        // Frames leave at 30 a second whatever happens to the link, as from a canvas.
        connect(&clock_, &QTimer::timeout, this, &Page::pushFrame);
        clock_.setTimerType(Qt::PreciseTimer);
        clock_.start(33);
    }

private:
    void send(const QJsonObject& message) {
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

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
        velmora::platform::webrtc::gst::addLocalAddresses(webrtc_);
        g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(+[](GstElement* webrtc, Page* self) {
                             GstPromise* promise = gst_promise_new_with_change_func(
                                 [](GstPromise* promise, gpointer data) {
                                     auto* self = static_cast<Page*>(data);
                                     GstWebRTCSessionDescription* offer = nullptr;
                                     gst_structure_get(gst_promise_get_reply(promise), "offer",
                                                       GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                                     g_signal_emit_by_name(self->webrtc_, "set-local-description", offer,
                                                           nullptr);
                                     gchar* text = gst_sdp_message_as_text(offer->sdp);
                                     const QString sdp = QString::fromUtf8(text);
                                     g_free(text);
                                     gst_webrtc_session_description_free(offer);
                                     QMetaObject::invokeMethod(self, [self, sdp] {
                                         self->send({{"id", self->id_},
                                                     {"type", "offer"},
                                                     {"sessionDescription", QJsonObject{{"sdp", sdp}}}});
                                     });
                                 },
                                 self, nullptr);
                             g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
                             gst_promise_unref(promise);
                         }),
                         this);
        g_signal_connect(webrtc_, "on-ice-candidate",
                         G_CALLBACK(+[](GstElement* webrtc, guint mline, gchar* candidate, Page* self) {
                             const QString mid =
                                 velmora::platform::webrtc::gst::localMid(webrtc, mline).value_or(QString());
                             const QString line = QString::fromUtf8(candidate);
                             QMetaObject::invokeMethod(self, [self, mline, mid, line] {
                                 self->send({{"id", self->id_},
                                             {"type", "candidate"},
                                             {"candidate", QJsonObject{{"sdp", line},
                                                                       {"sdpMLineIndex", int(mline)},
                                                                       {"sdpMid", mid}}}});
                             });
                         }),
                         this);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    void onMessage(const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = message.value("type").toString();
        if (type == "want-to-watch") {
            start();
        } else if (type == "answer" && webrtc_) {
            GstSDPMessage* sdp = nullptr;
            gst_sdp_message_new_from_text(
                message["sessionDescription"].toObject()["sdp"].toString().toUtf8().constData(), &sdp);
            auto* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
            g_signal_emit_by_name(webrtc_, "set-remote-description", answer, nullptr);
            gst_webrtc_session_description_free(answer);
        } else if (type == "candidate" && webrtc_) {
            const QJsonObject candidate = message["candidate"].toObject();
            g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(candidate["sdpMLineIndex"].toInt()),
                                  candidate["sdp"].toString().toUtf8().constData());
        }
    }

    QString id_;
    QWebSocket socket_;
    QTimer clock_;
    GstElement* pipeline_ = nullptr;
    GstElement* src_ = nullptr;
    GstElement* webrtc_ = nullptr;
    unsigned frame_ = 0;
};

// ---- The extension's side (this process) ----

int decodeNumber(const velmora::platform::webrtc::VideoFrameBuffer& frame) {
    const uint8_t* row = frame.data() + (frame.height() / 2) * frame.bytesPerRow();
    const int stripe = frame.width() / stripes;
    int number = 0;
    for (int i = 0; i < stripes; ++i)
        if (row[(i * stripe + stripe / 2) * 4 + 1] > 128)
            number |= 1 << i;
    return number;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
}

void BM_GStreamerPeerToSlot(benchmark::State& state) {
    for (auto _ : state) {
        velmora::test::TestRelay relay;
        std::mutex mutex;
        std::shared_ptr<const velmora::platform::webrtc::VideoFrameBuffer> slot;
        std::map<int, int64_t> sent, served;

        velmora::extension::WebRTCSessionEnvironment env =
            velmora::extension::WebRTCSessionEnvironment::standard();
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
        velmora::extension::WebRTCSessionController session(env);

        QProcess page;
        QObject::connect(&page, &QProcess::readyReadStandardOutput, &page, [&] {
            while (page.canReadLine()) {
                unsigned number = 0;
                long long at = 0;
                if (std::sscanf(page.readLine().constData(), "sent %u %lld", &number, &at) == 2) {
                    std::lock_guard lock(mutex);
                    sent[int(number)] = at;
                }
            }
        });
        page.start(QCoreApplication::applicationFilePath(), {"--page", relay.address(), "bench"});
        page.waitForStarted();
        pump(std::chrono::milliseconds(500));
        session.forceStartWebRTC();

        // The camera's pump: 30 ticks a second, each serving what the slot holds.
        std::atomic<bool> running{true};
        std::thread camera([&] {
            auto tick = std::chrono::steady_clock::now();
            int last = -1;
            while (running) {
                tick += std::chrono::nanoseconds(1'000'000'000 / 30);
                std::this_thread::sleep_until(tick);
                std::shared_ptr<const velmora::platform::webrtc::VideoFrameBuffer> frame;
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
            pump(std::chrono::milliseconds(50));
        pump(std::chrono::seconds(3));
        {
            std::lock_guard lock(mutex);
            served.clear();
        }
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        pump(std::chrono::seconds(state.range(0)));
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        running = false;
        camera.join();
        session.killWebRTC();
        pump(std::chrono::milliseconds(300));
        page.kill();
        page.waitForFinished();

        std::vector<double> latencies;
        {
            std::lock_guard lock(mutex);
            for (const auto& [number, at] : served)
                if (auto it = sent.find(number); it != sent.end() && at > it->second)
                    latencies.push_back((at - it->second) / 1e6);
        }
        std::sort(latencies.begin(), latencies.end());
        if (latencies.empty()) {
            state.SkipWithError("no frame was served");
            return;
        }
        state.counters["frames_served"] = double(latencies.size());
        state.counters["served_fps"] = latencies.size() / wall;
        state.counters["g2g_median_ms"] = latencies[latencies.size() / 2];
        state.counters["g2g_p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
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

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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

class BareReceiver : public QObject {
public:
    BareReceiver(const QString& signaling, const QString& id) : id_(id) {
        velmora::platform::webrtc::gst::ensureInitialized();
        pipeline_ = gst_pipeline_new("bare");
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        velmora::platform::webrtc::gst::addLocalAddresses(webrtc_);
        g_signal_connect(
            webrtc_, "on-ice-candidate",
            G_CALLBACK(+[](GstElement* webrtc, guint mline, gchar* candidate, BareReceiver* self) {
                const QString mid =
                    velmora::platform::webrtc::gst::localMid(webrtc, mline).value_or(QString());
                const QString line = QString::fromUtf8(candidate);
                QMetaObject::invokeMethod(self, [self, mline, mid, line] {
                    self->send(
                        {{"id", self->id_},
                         {"type", "candidate"},
                         {"candidate",
                          QJsonObject{{"sdp", line}, {"sdpMLineIndex", int(mline)}, {"sdpMid", mid}}}});
                });
            }),
            this);
        g_signal_connect(webrtc_, "pad-added",
                         G_CALLBACK(+[](GstElement*, GstPad* pad, BareReceiver* self) { self->onPad(pad); }),
                         this);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        connect(&socket_, &QWebSocket::connected, this, [this] {
            send({{"id", id_}, {"type", "register_main"}});
            send({{"id", id_}, {"type", "want-to-watch"}});
        });
        connect(&socket_, &QWebSocket::textMessageReceived, this, &BareReceiver::onMessage);
        socket_.open(QUrl(signaling));
    }

private:
    void send(const QJsonObject& message) {
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    void onMessage(const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = message.value("type").toString();
        if (type == "offer") {
            GstSDPMessage* sdp = nullptr;
            gst_sdp_message_new_from_text(
                message["sessionDescription"].toObject()["sdp"].toString().toUtf8().constData(), &sdp);
            auto* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
            g_signal_emit_by_name(webrtc_, "set-remote-description", offer, nullptr);
            gst_webrtc_session_description_free(offer);
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise* promise, gpointer data) {
                    auto* self = static_cast<BareReceiver*>(data);
                    GstWebRTCSessionDescription* answer = nullptr;
                    gst_structure_get(gst_promise_get_reply(promise), "answer",
                                      GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
                    if (!answer)
                        return;
                    g_signal_emit_by_name(self->webrtc_, "set-local-description", answer, nullptr);
                    gchar* text = gst_sdp_message_as_text(answer->sdp);
                    const QString sdp = QString::fromUtf8(text);
                    g_free(text);
                    gst_webrtc_session_description_free(answer);
                    QMetaObject::invokeMethod(self, [self, sdp] {
                        self->send({{"id", self->id_},
                                    {"type", "answer"},
                                    {"sessionDescription", QJsonObject{{"sdp", sdp}}}});
                    });
                },
                this, nullptr);
            g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
            gst_promise_unref(promise);
        } else if (type == "candidate") {
            const QJsonObject candidate = message["candidate"].toObject();
            const QByteArray line = candidate["sdp"].toString().toUtf8();
            if (!line.isEmpty())
                g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(candidate["sdpMLineIndex"].toInt()),
                                      line.constData());
        }
    }

    void onPad(GstPad* pad) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const gchar* media =
            caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media") : nullptr;
        const bool video = media && g_str_equal(media, "video");
        if (caps)
            gst_caps_unref(caps);
        if (!video) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
            gst_bin_add(GST_BIN(pipeline_), sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, sinkPad);
            gst_object_unref(sinkPad);
            return;
        }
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
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("pipewiresink", nullptr);
        GstCaps* bgra = gst_caps_from_string("video/x-raw,format=BGRA");
        g_object_set(filter, "caps", bgra, nullptr);
        gst_caps_unref(bgra);
        GstStructure* props = gst_structure_from_string(
            "props,node.name=velmora-bare-camera,media.class=Video/Source", nullptr);
        g_object_set(sink, "mode", 2 /* provide */, "stream-properties", props, "client-name",
                     "velmora-bare-camera", "sync", FALSE, "async", FALSE, nullptr);
        gst_structure_free(props);
        gst_bin_add_many(GST_BIN(pipeline_), decode, convert, filter, sink, nullptr);
        gst_element_link_many(convert, filter, sink, nullptr);
        // Decoded and converted: the stamp is readable, the timestamp leads back to the packet.
        GstPad* converted = gst_element_get_static_pad(convert, "src");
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
        // Handed to PipeWire.
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        // The decoder's caps carry a variable rate (0/1), with which a PipeWire reader takes one frame and
        // stops; the camera declares 30 a second, so does the bare road. No element in between: a rate
        // element would hold each frame until the next.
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
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* self = static_cast<BareReceiver*>(data);
                const double at = wallMs();
                const int number = self->stampOfBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info));
                if (++self->handed_ % 60 == 1)
                    std::fprintf(stderr, "bare: %d frames handed to PipeWire, last stamp %d\n",
                                 self->handed_.load(), number);
                if (number >= 0)
                    self->stages_.note("handed", number, at);
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(sinkPad);
        g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* decoded, gpointer convert) {
                             GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(convert), "sink");
                             if (!gst_pad_is_linked(sinkPad))
                                 gst_pad_link(decoded, sinkPad);
                             gst_object_unref(sinkPad);
                         }),
                         convert);
        for (GstElement* element : {sink, filter, convert, decode})
            gst_element_sync_state_with_parent(element);
        GstPad* decodeSink = gst_element_get_static_pad(decode, "sink");
        gst_pad_link(pad, decodeSink);
        gst_object_unref(decodeSink);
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

    QString id_;
    QWebSocket socket_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::mutex mutex_;
    std::map<GstClockTime, double> arrivals_;
    StagePrinter stages_;
    std::atomic<int> handed_{0};
};

double processCpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Spread {
    double median = 0, p95 = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)],
            values.size()};
}

struct RoadResult {
    QString error;
    std::vector<double> total;
    // Stage name -> per-frame times, in the order the frame passes them.
    std::vector<std::pair<std::string, std::vector<double>>> stages;
    double cpuPct = 0, cameraFps = 0, canvasFps = 0;
};

// One road from the page to a camera client: the extension program ("real") or the bare pipeline.
RoadResult runRoad(bool bare, int seconds, velmora::test::StandinFixture& standin) {
    RoadResult result;
    const QString clientId = bare ? QStringLiteral("bench-bare") : QStringLiteral("bench-real");
    auto suite = velmora::platform::UserDefaults::suite(velmora::platform::UserDefaults::appGroupSuiteName());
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

    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "stage <name> <number> <wall ms>" from either program.
    std::map<std::string, std::map<int, double>> marks;
    QObject::connect(&receiver, &QProcess::readyReadStandardOutput, &receiver, [&] {
        while (receiver.canReadLine()) {
            char name[32] = {};
            int number = 0;
            double at = 0;
            if (std::sscanf(receiver.readLine().constData(), "stage %31s %d %lf", name, &number, &at) == 3)
                marks[name].emplace(number, at);
        }
    });
    if (bare)
        receiver.start(QCoreApplication::applicationFilePath(), {"--bare", standin.signaling(), clientId});
    else
        receiver.start(QCoreApplication::applicationFilePath(), {"--extension", "30"});
    receiver.waitForStarted();
    const QString node = bare ? QStringLiteral("velmora-bare-camera") : QStringLiteral("velmora-camera");
    auto stop = [&] {
        receiver.terminate();
        if (!receiver.waitForFinished(10000))
            receiver.kill();
        receiver.waitForFinished();
    };
    if (!velmora::test::PipeWireFixture::waitForNode(node, 90000)) {
        result.error = "no camera node " + node;
        stop();
        return result;
    }

    // pipewiresink takes one frame and stalls when a reader joins while its stream is still being set up.
    if (bare)
        pump(std::chrono::seconds(2));
    auto client = std::make_unique<CameraClient>();
    client->start(node);
    if (!velmora::test::waitFor([&] { return client->stamped.load() > 0; }, 90000)) {
        result.error =
            QStringLiteral("no stamped frame reached the camera (%1 frames)").arg(client->frames.load());
        client.reset();
        stop();
        return result;
    }
    pump(std::chrono::seconds(3)); // warm-up: the sender settles at full size
    {
        std::lock_guard lock(client->mutex);
        client->served.clear();
    }
    const int framesBefore = client->frames.load();
    const double windowStart = wallMs();
    const double cpuBefore = processCpuSeconds(receiver.processId());
    const auto wallBefore = std::chrono::steady_clock::now();
    pump(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds(receiver.processId()) - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const int framesServed = client->frames.load() - framesBefore;

    QString stamps;
    bool done = false;
    page->runJavaScript(QStringLiteral("JSON.stringify(window.__g2g)"), [&](const QVariant& value) {
        stamps = value.toString();
        done = true;
    });
    velmora::test::waitFor([&] { return done; }, 10000);
    std::map<int, double> left;
    for (const auto& entry : QJsonDocument::fromJson(stamps.toUtf8()).array())
        left[entry.toArray().at(0).toInt()] = entry.toArray().at(1).toDouble();
    std::map<int, double> served;
    {
        std::lock_guard lock(client->mutex);
        served = client->served;
    }
    client.reset();
    stop();
    receiver.readAllStandardOutput();
    view.reset();

    int drawn = 0;
    for (const auto& [number, at] : left)
        drawn += at >= windowStart && at < windowStart + wall * 1000;
    // The points each road can time, in order; a stage is the time between two neighbours.
    const std::vector<std::string> points =
        bare ? std::vector<std::string>{"canvas", "received", "decoded", "handed", "client"}
             : std::vector<std::string>{"canvas", "slot", "client"};
    for (size_t i = 1; i < points.size(); ++i)
        result.stages.push_back({points[i - 1] + " -> " + points[i], {}});
    auto when = [&](const std::string& point, int number) -> double {
        if (point == "canvas") {
            auto it = left.find(number);
            return it == left.end() ? -1 : it->second;
        }
        if (point == "client") {
            auto it = served.find(number);
            return it == served.end() ? -1 : it->second;
        }
        auto& times = marks[point];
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
    const Spread total = spreadOf(road.total);
    std::printf(
        "  %-6s canvas -> camera client: median %6.1f ms  p95 %6.1f ms  (%zu frames; camera %.1f fps, "
        "canvas %.1f fps, receiver cpu %.1f%%)\n",
        name, total.median, total.p95, total.count, road.cameraFps, road.canvasFps, road.cpuPct);
    for (const auto& [stage, values] : road.stages) {
        const Spread spread = spreadOf(values);
        std::printf("         %-22s median %6.1f ms  p95 %6.1f ms  (%zu frames)\n", stage.c_str(),
                    spread.median, spread.p95, spread.count);
    }
}

// The extension program against the bare pipeline, the same page through the same signaling relay, in
// one run. The page's own canvas -> sent cannot be seen from outside the web engine; it is inside the
// first stage of both roads.
void BM_PageToCamera(benchmark::State& state) {
    for (auto _ : state) {
        velmora::platform::webrtc::gst::ensureInitialized();
        velmora::test::PipeWireFixture pipewire;
        if (!pipewire.start()) {
            state.SkipWithError(qPrintable(QStringLiteral("no PipeWire: ") + pipewire.lastError()));
            return;
        }
        velmora::test::StandinFixture standin;
        standin.writeConfig();
        const RoadResult real = runRoad(false, state.range(0), standin);
        const RoadResult bare = runRoad(true, state.range(0), standin);
        std::printf("\nGlass-to-glass, same page, same relay, same run:\n");
        for (const RoadResult* road : {&real, &bare}) {
            const char* name = road == &real ? "real" : "bare";
            if (road->error.isEmpty())
                printRoad(name, *road);
            else
                std::printf("  %-6s %s\n", name, qPrintable(road->error));
        }
        if (!real.error.isEmpty() || !bare.error.isEmpty()) {
            std::fflush(stdout);
            state.SkipWithError(
                qPrintable((!real.error.isEmpty() ? "extension: " + real.error : "bare: " + bare.error)));
            return;
        }
        const Spread r = spreadOf(real.total), b = spreadOf(bare.total);
        std::printf("  ratio real/bare: median %.2fx  p95 %.2fx\n\n", r.median / b.median, r.p95 / b.p95);
        std::fflush(stdout);
        state.counters["g2g_median_ms"] = r.median;
        state.counters["g2g_p95_ms"] = r.p95;
        state.counters["bare_median_ms"] = b.median;
        state.counters["bare_p95_ms"] = b.p95;
        state.counters["ratio_median"] = r.median / b.median;
        state.counters["ratio_p95"] = r.p95 / b.p95;
        state.counters["frames_real"] = double(r.count);
        state.counters["frames_bare"] = double(b.count);
        state.counters["extension_cpu_pct"] = real.cpuPct;
        state.counters["bare_cpu_pct"] = bare.cpuPct;
    }
}
// 25 s per road: at least 600 frames of each at 30 a second after the warm-up.
BENCHMARK(BM_PageToCamera)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);

class CountingSession final : public velmora::extension::WebRTCSessionControlling {
public:
    explicit CountingSession(velmora::extension::WebRTCSessionEnvironment env)
        : controller_(std::move(env)) {}
    void restartWebRTC(bool forceStart) override { controller_.restartWebRTC(forceStart); }
    void stopWebRTC() override { controller_.stopWebRTC(); }
    void killWebRTC() override {
        controller_.setShouldKillStream(true);
        controller_.stopWebRTC();
    }
    void forceStartWebRTC() override { controller_.forceStartWebRTC(); }
    void notifyServerThatWeWantToWatch() override { controller_.notifyServerThatWeWantToWatch(); }
    bool webRTCClientIsConnected() const override { return controller_.isConnected(); }

private:
    velmora::extension::WebRTCSessionController controller_;
};

// The extension program, serving at a rate of our choosing (the shipped program follows the machine).
int runExtension(int rate) {
    using velmora::platform::DistributedNotificationCenter;
    auto& center = DistributedNotificationCenter::shared();
    center.setOwnProgram(DistributedNotificationCenter::Program::Extension);
    static auto* providerSource = new velmora::extension::CameraProviderSource(nullptr, center, rate);
    // As the shipped program joins them, with a count of the frames that arrive over WebRTC and their width.
    static std::atomic<int> received{0};
    static std::atomic<int> lastWidth{0};
    auto& device = providerSource->deviceSource();
    auto env = velmora::extension::WebRTCSessionEnvironment::standard();
    env.storeFrame = [&device](std::shared_ptr<const velmora::platform::webrtc::VideoFrameBuffer> frame) {
        ++received;
        lastWidth = frame->width();
        static StagePrinter stages;
        if (const int number = stampOf(frame->data(), frame->bytesPerRow(), frame->width(), frame->height());
            number >= 0)
            stages.note("slot", number, wallMs());
        const int w = frame->width(), h = frame->height(), stride = frame->bytesPerRow();
        const uint8_t* data = frame->data();
        device.setGlobalCVPixelBuffer(velmora::platform::camera::PixelBuffer::wrap(
            velmora::platform::camera::PixelFormat::BGRA, w, h, stride, data, std::move(frame)));
    };
    env.emptyFrame = [&device] { device.setGlobalCVPixelBuffer(nullptr); };
    static CountingSession session(std::move(env));
    device.setWebRTCSession(&session);
    velmora::platform::camera::CameraExtensionProvider::startService(providerSource->provider());
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [] {
        std::printf("received %d width %d\n", received.load(), lastWidth.load());
        std::fflush(stdout);
    });
    report.start(250);
    return QCoreApplication::exec();
}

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
        return runExtension(std::atoi(argv[2]));
    }
    // Private folders, session bus and PipeWire, as in the tests; the web engine's fake camera and the
    // settings WebRTC needs on loopback.
    velmora::test::TestEnvironment::setUp();
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --disable-gpu "
           "--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns",
           1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    velmora::test::TestEnvironment::tearDown();
    return rc;
}
