// Glass-to-glass on loopback. A page paints a frame number into each 1280 x 720 picture and notes when it
// leaves the canvas; the camera side notes when each number is first served.
// - BM_PageToCamera: the stand-in page in the web engine, the extension program serving 30 frames a second
//   on a private PipeWire, a PipeWire camera client; plus the extension process's processor use.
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

    bool start() {
        pipeline = gst_parse_launch("pipewiresrc target-object=velmora-camera ! video/x-raw,format=BGRA ! "
                                    "appsink name=sink sync=false emit-signals=true max-buffers=2 drop=true",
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
        const QString clientId = QStringLiteral("bench-page-to-camera");
        auto suite =
            velmora::platform::UserDefaults::suite(velmora::platform::UserDefaults::appGroupSuiteName());
        suite->set(QStringLiteral("webRtcClientId"), clientId);
        suite->set(QStringLiteral("startCameraOnLaunch"), false); // the camera client starts the session

        QWebEngineProfile profile;
        QWebEngineScript script;
        script.setSourceCode(QString::fromUtf8(stampScript));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        profile.scripts()->insert(script);
        // A shown view: a hidden page's timers are throttled to one a second.
        QWebEngineView view;
        auto* pagePtr = new QWebEnginePage(&profile, &view);
        QWebEnginePage& page = *pagePtr;
        view.setPage(pagePtr);
        view.resize(1280, 720);
        view.show();
        page.load(QUrl(standin.page() + QStringLiteral("?len_id=%1&isArm=true").arg(clientId)));

        QProcess extension;
        extension.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program's own reports: frames received over WebRTC so far, and their width.
        std::atomic<int> received{0}, receivedWidth{0};
        QObject::connect(&extension, &QProcess::readyReadStandardOutput, &extension, [&] {
            while (extension.canReadLine()) {
                int count = 0, frameWidth = 0;
                if (std::sscanf(extension.readLine().constData(), "received %d width %d", &count,
                                &frameWidth) == 2) {
                    received = count;
                    receivedWidth = frameWidth;
                }
            }
        });
        extension.start(QCoreApplication::applicationFilePath(), {"--extension", "30"});
        extension.waitForStarted();
        velmora::test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera"));

        CameraClient client;
        client.start();
        if (!velmora::test::waitFor([&] { return client.stamped.load() > 0; }, 90000)) {
            state.SkipWithError("no stamped frame reached the camera");
            return;
        }
        pump(std::chrono::seconds(3)); // warm-up: the sender settles at full size
        {
            std::lock_guard lock(client.mutex);
            client.served.clear();
        }
        const int framesBefore = client.frames.load();
        const int receivedBefore = received.load();
        const double windowStart = wallMs();
        const double cpuBefore = processCpuSeconds(extension.processId());
        const auto wallBefore = std::chrono::steady_clock::now();
        pump(std::chrono::seconds(state.range(0)));
        const double cpu = processCpuSeconds(extension.processId()) - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const int framesServed = client.frames.load() - framesBefore;
        const int framesReceived = received.load() - receivedBefore;

        QString stamps;
        bool done = false;
        page.runJavaScript(QStringLiteral("JSON.stringify(window.__g2g)"), [&](const QVariant& value) {
            stamps = value.toString();
            done = true;
        });
        velmora::test::waitFor([&] { return done; }, 10000);
        std::map<int, double> left;
        for (const auto& entry : QJsonDocument::fromJson(stamps.toUtf8()).array())
            left[entry.toArray().at(0).toInt()] = entry.toArray().at(1).toDouble();

        int drawn = 0;
        for (const auto& [number, at] : left)
            drawn += at >= windowStart && at < windowStart + wall * 1000;
        std::vector<double> latencies;
        {
            std::lock_guard lock(client.mutex);
            for (const auto& [number, at] : client.served)
                if (auto it = left.find(number); it != left.end() && at > it->second)
                    latencies.push_back(at - it->second);
        }
        extension.terminate();
        extension.waitForFinished(10000);
        if (latencies.empty()) {
            state.SkipWithError("no stamped frame could be matched");
            return;
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["camera_fps"] = framesServed / wall;
        state.counters["canvas_fps"] = drawn / wall;
        state.counters["webrtc_fps"] = framesReceived / wall;
        state.counters["webrtc_width"] = receivedWidth.load();
        state.counters["numbers_served"] = double(latencies.size());
        state.counters["g2g_median_ms"] = latencies[latencies.size() / 2];
        state.counters["g2g_p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
        state.counters["extension_cpu_pct"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_PageToCamera)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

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
