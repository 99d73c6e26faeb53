// Glass-to-glass on loopback: a page process paints a frame number into each 1280 x 720 picture and notes
// when it leaves; this process runs the extension's WebRTC session and a 30 fps pump that serves the latest
// frame, and notes when each number is first served. Also the processor use of this process meanwhile.
#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "extension/WebRTCSessionController.h"
#include "platform/webrtc/GstWebRTCSupport.h"
#include "tests/extension_webrtc/TestRelay.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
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

void BM_GlassToGlass(benchmark::State& state) {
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
BENCHMARK(BM_GlassToGlass)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--page") {
        Page page(argv[2], argv[3]);
        return app.exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
