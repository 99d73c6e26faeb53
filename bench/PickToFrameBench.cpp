// Look pick to the first frame of the new look in a PipeWire camera client, over the real road: the
// application in this process (its catalogue, its page in the web engine), the extension program on a
// private PipeWire, the stand-in signaling relay. Each step of the road is timed from what the programs
// report: the application's notifications to the extension and the extension's status lines (both on the
// session bus, stamped on arrival here), and the extension's first received frame of each session (stamped
// in the extension). The bare reference, in the same run and with the same page: a WebRTC session of our
// own (webrtcbin -> decodebin, nothing else) connecting to the page from scratch, up to its first decoded
// frame.
#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "app/catalogue/ProductsVM.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/MainWindowController.h"
#include "app/core/shell/ShellServices.h"
#include "app/core/shell/WelcomeWindowController.h"
#include "app/mainwindow/MainInterfaceViewController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/WebRTCSessionController.h"
#include "extension/WebRTCSessionControlling.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/cameraextension/PixelBuffer.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/webrtc/GstWebRTCSupport.h"
#include "tests/support/CameraClients.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace velmora;

namespace {

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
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

// ---- The extension program (child process), as the shipped one, with the first frame of each session ----

class Session final : public extension::WebRTCSessionControlling {
public:
    explicit Session(extension::WebRTCSessionEnvironment env) : controller_(std::move(env)) {}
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
    extension::WebRTCSessionController controller_;
};

int runExtension() {
    using platform::DistributedNotificationCenter;
    auto& center = DistributedNotificationCenter::shared();
    center.setOwnProgram(DistributedNotificationCenter::Program::Extension);
    static auto* providerSource = new extension::CameraProviderSource(nullptr, center);
    auto& device = providerSource->deviceSource();
    static std::atomic<bool> awaitingFirst{true};
    auto env = extension::WebRTCSessionEnvironment::standard();
    // The slot as the shipped program fills it; the first frame after an emptied slot is reported.
    env.storeFrame = [&device](std::shared_ptr<const platform::webrtc::VideoFrameBuffer> frame) {
        if (!frame)
            return;
        if (awaitingFirst.exchange(false)) {
            std::printf("first-frame %.3f\n", wallMs());
            std::fflush(stdout);
        }
        const int w = frame->width(), h = frame->height(), stride = frame->bytesPerRow();
        const uint8_t* data = frame->data();
        device.setGlobalCVPixelBuffer(platform::camera::PixelBuffer::wrap(
            platform::camera::PixelFormat::BGRA, w, h, stride, data, std::move(frame)));
    };
    env.emptyFrame = [&device] {
        awaitingFirst = true;
        device.setGlobalCVPixelBuffer(nullptr);
    };
    static auto* session = new Session(std::move(env));
    device.setWebRTCSession(session);
    QObject::connect(&center, &DistributedNotificationCenter::peerEnded, [] { session->stopWebRTC(); });
    platform::camera::CameraExtensionProvider::startService(providerSource->provider());
    return QCoreApplication::exec();
}

// ---- The bare reference: a WebRTC session of our own, from socket open to first decoded frame ----

class BareConnect : public QObject {
public:
    // Milestones in wall ms.
    double opened = 0, registered = 0, offer = 0, answer = 0, connected = 0, decoded = 0;

    BareConnect(const QString& signaling, const QString& id) : id_(id) {
        platform::webrtc::gst::ensureInitialized();
        pipeline_ = gst_pipeline_new("bare-connect");
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        platform::webrtc::gst::addLocalAddresses(webrtc_);
        g_signal_connect(
            webrtc_, "on-ice-candidate",
            G_CALLBACK(+[](GstElement* webrtc, guint mline, gchar* candidate, BareConnect* self) {
                const QString mid = platform::webrtc::gst::localMid(webrtc, mline).value_or(QString());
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
        g_signal_connect(webrtc_, "notify::ice-connection-state",
                         G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, BareConnect* self) {
                             GstWebRTCICEConnectionState state;
                             g_object_get(webrtc, "ice-connection-state", &state, nullptr);
                             if ((state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED ||
                                  state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED) &&
                                 self->connectedAt_ == 0)
                                 self->connectedAt_ = wallMs();
                         }),
                         this);
        g_signal_connect(webrtc_, "pad-added",
                         G_CALLBACK(+[](GstElement*, GstPad* pad, BareConnect* self) { self->onPad(pad); }),
                         this);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        connect(&socket_, &QWebSocket::connected, this, [this] {
            opened = wallMs();
            send({{"id", id_}, {"type", "register_main"}});
            send({{"id", id_}, {"type", "want-to-watch"}});
            registered = wallMs();
        });
        connect(&socket_, &QWebSocket::textMessageReceived, this, &BareConnect::onMessage);
        started = wallMs();
        socket_.open(QUrl(signaling));
    }

    ~BareConnect() override {
        socket_.close();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    double started = 0;
    bool done() {
        if (decodedAt_ > 0 && decoded == 0) {
            decoded = decodedAt_;
            connected = connectedAt_;
        }
        return decoded > 0;
    }

private:
    void send(const QJsonObject& message) {
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    void onMessage(const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = message.value("type").toString();
        if (type == "offer" && offer == 0) {
            offer = wallMs();
            GstSDPMessage* sdp = nullptr;
            gst_sdp_message_new_from_text(
                message["sessionDescription"].toObject()["sdp"].toString().toUtf8().constData(), &sdp);
            auto* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
            g_signal_emit_by_name(webrtc_, "set-remote-description", description, nullptr);
            gst_webrtc_session_description_free(description);
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise* promise, gpointer data) {
                    auto* self = static_cast<BareConnect*>(data);
                    GstWebRTCSessionDescription* reply = nullptr;
                    gst_structure_get(gst_promise_get_reply(promise), "answer",
                                      GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &reply, nullptr);
                    if (!reply)
                        return;
                    g_signal_emit_by_name(self->webrtc_, "set-local-description", reply, nullptr);
                    gchar* text = gst_sdp_message_as_text(reply->sdp);
                    const QString sdp = QString::fromUtf8(text);
                    g_free(text);
                    gst_webrtc_session_description_free(reply);
                    QMetaObject::invokeMethod(self, [self, sdp] {
                        self->send({{"id", self->id_},
                                    {"type", "answer"},
                                    {"sessionDescription", QJsonObject{{"sdp", sdp}}}});
                        self->answer = wallMs();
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
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        gst_bin_add(GST_BIN(pipeline_), decode);
        g_signal_connect(decode, "pad-added",
                         G_CALLBACK(+[](GstElement* decode, GstPad* decoded, BareConnect* self) {
                             GstElement* sink = gst_element_factory_make("fakesink", nullptr);
                             g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
                             GstBin* bin = GST_BIN(GST_ELEMENT_PARENT(decode));
                             gst_bin_add(bin, sink);
                             gst_element_sync_state_with_parent(sink);
                             GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
                             gst_pad_add_probe(
                                 sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
                                 [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                                     auto* self = static_cast<BareConnect*>(data);
                                     if (self->decodedAt_ == 0)
                                         self->decodedAt_ = wallMs();
                                     return GST_PAD_PROBE_REMOVE;
                                 },
                                 self, nullptr);
                             gst_pad_link(decoded, sinkPad);
                             gst_object_unref(sinkPad);
                         }),
                         this);
        gst_element_sync_state_with_parent(decode);
        GstPad* sinkPad = gst_element_get_static_pad(decode, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    QString id_;
    QWebSocket socket_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::atomic<double> connectedAt_{0}, decodedAt_{0};
};

// ---- The road ----

// What the programs reported, stamped on arrival.
struct Event {
    double at;
    QString what;
};

QColor lensColour(const test::StandinFixture& standin, const QString& lensId) {
    const QJsonArray lenses =
        standin.get(QUrl(standin.page() + "config.json")).json()[QStringLiteral("lenses")].toArray();
    for (const auto& lens : lenses)
        if (lens[QStringLiteral("id")].toString() == lensId)
            return QColor(lens[QStringLiteral("colour")].toString());
    return {};
}

// The milestones of one pick, each the last report of its kind before the new look was served (the
// session that delivered it), except the stop, which is the first after the pick.
const std::vector<std::pair<const char*, const char*>> milestones = {
    {"STOP", "VELMORA.CAMERA.STOP-WEBRTC"},
    {"teardown", "⚠️ did Disconnect WebRTC"},
    {"socket open", "🟡 WEBRTC was launched"},
    {"socket connected", "✅ websocket is connected"},
    {"register", "🟣 DID SEND command REGISTER_MAIN"},
    {"offer", "ℹ️ websocket received OFFER"},
    {"answer", "ℹ️ did sendSDP"},
    {"ICE connected", "✅ WebRTC is connected"},
    {"first decoded frame", "first-frame"},
};

int runBench(int picks, int bareConnects) {
    test::PipeWireFixture pipewire;
    if (!test::KeyringFixture::start() || !pipewire.start()) {
        std::fprintf(stderr, "no keyring or PipeWire\n");
        return 1;
    }
    test::StandinFixture standin;
    standin.writeConfig();
    platform::AppConfig::shared().reload();
    auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    suite->set("webRtcClientId", clientId);
    suite->set("startCameraOnLaunch", true);
    auto& standard = platform::UserDefaults::standard();
    standard.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    standard.set("versionAndBuild", shellservices::appVersionWithBuild());
    standard.set("didPassOnboarding", true);
    standard.set("showOnboardingForDebug", false);
    standard.synchronize();

    std::vector<Event> events;
    QProcess extension;
    extension.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&extension, &QProcess::readyReadStandardOutput, &extension, [&] {
        while (extension.canReadLine()) {
            double at = 0;
            if (std::sscanf(extension.readLine().constData(), "first-frame %lf", &at) == 1)
                events.push_back({at, QStringLiteral("first-frame")});
        }
    });
    extension.start(QCoreApplication::applicationFilePath(), {"--extension"});
    extension.waitForStarted();
    if (!test::PipeWireFixture::waitForNode("velmora-camera")) {
        std::fprintf(stderr, "no camera node\n");
        return 1;
    }
    test::CameraReader reader;
    reader.start();
    reader.waitForFrames(1, 60000);

    using Center = platform::DistributedNotificationCenter;
    Center::shared().setOwnProgram(Center::Program::Application);
    Center::shared().addObserver(
        QString(), &extension,
        [&](const QString& name, const std::optional<QString>& object) {
            events.push_back(
                {wallMs(), object && name == "updateLabelNotificationFromExtension" ? *object : name});
        },
        Center::Senders::anyone);

    auto delegate = std::make_unique<AppDelegate>();
    delegate->launch();
    MainInterfaceViewController* controller = nullptr;
    test::waitFor(
        [&] {
            for (const auto& welcome : delegate->welcomeWindowControllers())
                if (welcome->mainWindowController())
                    controller = welcome->mainWindowController()->mainInterfaceViewController();
            return controller != nullptr && controller->productsVM() != nullptr;
        },
        120000);
    if (!controller) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    ProductsVM* catalogue = controller->productsVM();
    test::waitFor([&] { return !catalogue->selectedLensId().isEmpty(); }, 120000);
    const QString first = catalogue->selectedLensId();
    if (!reader.waitForCentre(lensColour(standin, first), 40, 120000)) {
        std::fprintf(stderr, "the first look never reached the camera\n");
        return 1;
    }
    std::vector<StoreProductModel> looks;
    for (const StoreProductModel& item : catalogue->productsArray())
        if (!item.product.lensId().isEmpty() && lensColour(standin, item.product.lensId()).isValid() &&
            std::none_of(looks.begin(), looks.end(),
                         [&](const auto& l) { return l.product.lensId() == item.product.lensId(); }))
            looks.push_back(item);
    if (looks.size() < 2) {
        std::fprintf(stderr, "fewer than two looks\n");
        return 1;
    }

    // Picks a second and a half after the previous look was served and more than the page's three-second
    // guard after the previous pick.
    std::vector<double> totals;
    std::vector<std::vector<double>> offsets(milestones.size() + 1);
    std::vector<double> sessionsPerPick;
    QString current = first;
    double lastPick = 0;
    for (int i = 0; i < picks; ++i) {
        const StoreProductModel& look = looks[(i + 1) % looks.size()].product.lensId() == current
                                            ? looks[(i + 2) % looks.size()]
                                            : looks[(i + 1) % looks.size()];
        test::waitFor([&] { return wallMs() - lastPick > 3500; }, 10000);
        test::waitFor([] { return false; }, 1500);
        events.clear();
        const double pick = wallMs();
        lastPick = pick;
        platform::NotificationCenter::defaultCenter().post("applyLensNotification", look);
        if (!reader.waitForCentre(lensColour(standin, look.product.lensId()), 40, 60000)) {
            std::fprintf(stderr, "pick %d: %s never reached the camera\n", i,
                         qPrintable(look.product.lensId()));
            return 1;
        }
        const double served = wallMs();
        current = look.product.lensId();
        totals.push_back(served - pick);
        int sessions = 0;
        for (size_t m = 0; m < milestones.size(); ++m) {
            double when = -1;
            for (const Event& event : events) {
                if (event.at > served || !event.what.startsWith(QString::fromUtf8(milestones[m].second)))
                    continue;
                if (m == 0) {
                    if (when < 0)
                        when = event.at;
                } else {
                    when = event.at;
                }
            }
            offsets[m].push_back(when < 0 ? -1 : when - pick);
        }
        for (const Event& event : events)
            sessions += event.at <= served && event.what.startsWith(QString::fromUtf8(milestones[2].second));
        offsets[milestones.size()].push_back(served - pick);
        sessionsPerPick.push_back(sessions);
        std::printf("pick %2d -> %-14s %7.0f ms (sessions started: %d)\n", i + 1,
                    qPrintable(look.product.lensId()), served - pick, sessions);
        std::fflush(stdout);
    }

    // The bare reference: the extension gone, our own session connects to the same page under the same id.
    extension.terminate();
    extension.waitForFinished(10000);
    std::vector<std::vector<double>> bare(6);
    for (int i = 0; i < bareConnects; ++i) {
        test::waitFor([] { return false; }, 1000);
        BareConnect connect(standin.signaling(), clientId);
        if (!test::waitFor([&] { return connect.done(); }, 30000)) {
            std::fprintf(stderr, "bare connect %d: no decoded frame\n", i);
            continue;
        }
        const double marks[] = {connect.opened, connect.registered, connect.offer,
                                connect.answer, connect.connected,  connect.decoded};
        for (int m = 0; m < 6; ++m)
            bare[m].push_back(marks[m] > 0 ? marks[m] - connect.started : -1);
    }

    // Stage = time from the previous milestone; picks where a milestone is missing are left out of it.
    std::printf("\nLook pick -> first frame of the new look in the camera client, %d picks:\n", picks);
    const Spread total = spreadOf(totals);
    std::printf("  total: median %.0f ms  p95 %.0f ms   (goal: median < 1000, p95 < 1500)\n", total.median,
                total.p95);
    std::printf("  sessions started per pick: median %.0f\n", spreadOf(sessionsPerPick).median);
    std::printf("  %-22s %12s %12s   %12s %12s\n", "milestone", "at (median)", "at (p95)", "stage (med)",
                "stage (p95)");
    const char* previousName = "pick";
    for (size_t m = 0; m <= milestones.size(); ++m) {
        const char* name = m < milestones.size() ? milestones[m].first : "first frame served";
        std::vector<double> at, stage;
        for (size_t p = 0; p < totals.size(); ++p) {
            const double here = offsets[m][p];
            if (here < 0)
                continue;
            at.push_back(here);
            double before = 0;
            for (size_t q = m; q-- > 0;)
                if (offsets[q][p] >= 0) {
                    before = offsets[q][p];
                    break;
                }
            stage.push_back(here - before);
        }
        const Spread a = spreadOf(at), s = spreadOf(stage);
        std::printf("  %-22s %9.0f ms %9.0f ms   %9.0f ms %9.0f ms  (%zu picks)\n", name, a.median, a.p95,
                    s.median, s.p95, a.count);
        previousName = name;
    }
    (void)previousName;

    const char* bareNames[] = {"socket connected", "register",      "offer",
                               "answer",           "ICE connected", "first decoded frame"};
    std::printf(
        "\nBare reference, same page and relay: our own webrtcbin session from socket open, %d connects:\n",
        bareConnects);
    for (int m = 0; m < 6; ++m) {
        const Spread a = spreadOf(bare[m]);
        std::printf("  %-22s %9.0f ms %9.0f ms  (%zu)\n", bareNames[m], a.median, a.p95, a.count);
    }
    // Comparable span on the real road: from its last session's socket open to its first decoded frame.
    std::vector<double> realSpan;
    for (size_t p = 0; p < totals.size(); ++p)
        if (offsets[2][p] >= 0 && offsets[8][p] >= 0)
            realSpan.push_back(offsets[8][p] - offsets[2][p]);
    const Spread r = spreadOf(realSpan), b = spreadOf(bare[5]);
    std::printf("\nSocket open -> first decoded frame: real median %.0f ms p95 %.0f ms, bare median %.0f ms "
                "p95 %.0f ms, ratio %.2fx / %.2fx\n",
                r.median, r.p95, b.median, b.p95, b.median > 0 ? r.median / b.median : 0,
                b.p95 > 0 ? r.p95 / b.p95 : 0);
    std::fflush(stdout);

    reader.stop();
    // The application is left to the process's end: this run only measures.
    (void)delegate.release();
    pipewire.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--extension") {
        QCoreApplication app(argc, argv);
        return runExtension();
    }
    int picks = 20, bareConnects = 10;
    if (argc >= 2)
        picks = std::max(1, std::atoi(argv[1]));
    if (argc >= 3)
        bareConnects = std::max(1, std::atoi(argv[2]));
    test::TestEnvironment::setUp();
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --disable-gpu "
           "--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns",
           1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = runBench(picks, bareConnects);
    }
    test::TestEnvironment::tearDown();
    return rc;
}
