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

#include "app/catalogue/list/ProductsVM.h"
#include "app/mainwindow/window/MainInterfaceView.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "bench/support/BareAnsweringPeer.h"
#include "bench/support/BenchExtension.h"
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchProcess.h"
#include "platform/cameraextension/PipeWireCameraService.h"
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
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace velmora;

namespace {

using bench::wallMs;

// ---- The bare reference: a WebRTC session of our own, from socket open to first decoded frame ----

// webrtcbin -> decodebin -> fakesink; the first decoded frame is stamped.
class BareConnect {
public:
    BareConnect(const QString& signaling, const QString& id)
        : peer_(signaling, id, [this](GstElement* pipeline, GstPad* pad) { linkDecoder(pipeline, pad); }) {}

    const bench::BareAnsweringPeer& peer() const { return peer_; }
    double decoded() const { return decoded_.load(); }

private:
    void linkDecoder(GstElement* pipeline, GstPad* pad) {
        GstElement* sink = platform::webrtc::gst::addFreeRunningFakeSink(pipeline);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                auto* self = static_cast<BareConnect*>(data);
                if (self->decoded_ == 0)
                    self->decoded_ = wallMs();
                return GST_PAD_PROBE_REMOVE;
            },
            this, nullptr);
        gst_object_unref(sinkPad);
        platform::webrtc::gst::decodeReceivedVideo(pipeline, pad, sink);
    }

    std::atomic<double> decoded_{0};
    // Last: its pipeline stops before the rest goes.
    bench::BareAnsweringPeer peer_;
};

// ---- The road ----

// The calling thread's time on a CPU and waiting for one, in ms, from /proc: a stall with neither is the
// thread blocked in a call.
struct ThreadTimes {
    double onCpu = 0, waiting = 0;
};
ThreadTimes threadTimes() {
    ThreadTimes times;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long run = 0, wait = 0;
        if (std::fscanf(f, "%llu %llu", &run, &wait) == 2)
            times = {run / 1e6, wait / 1e6};
        std::fclose(f);
    }
    return times;
}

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
    {"camera tick", "first-tick"},
    {"reader node", "first-queued"},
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
    // Everything is stamped in the extension, whose main thread does little else: a stamp taken where the
    // notifications arrive in this process would carry the application's own stalls.
    bench::ChildProgram extension([&](const QByteArray& line) {
        double at = 0;
        int skip = 0;
        if (std::sscanf(line.constData(), "first-frame %lf", &at) == 1)
            events.push_back({at, QStringLiteral("first-frame")});
        else if (std::sscanf(line.constData(), "event %lf %n", &at, &skip) == 1 && skip > 0)
            events.push_back({at, QString::fromUtf8(line.mid(skip)).trimmed()});
    });
    extension.startSelf({"--extension"});
    if (!test::PipeWireFixture::waitForNode("velmora-camera")) {
        std::fprintf(stderr, "no camera node\n");
        return 1;
    }
    test::CameraReader reader;
    reader.start();
    reader.waitForFrames(1, 60000);

    using Center = platform::DistributedNotificationCenter;
    Center::shared().setOwnProgram(Center::Program::Application);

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
    // The road's milestones, then the curtain's two, then the frame served.
    std::vector<std::vector<double>> offsets(milestones.size() + 3);
    std::vector<double> sessionsPerPick;
    QString current = first;
    double lastPick = 0;
    // The web engine's browser side runs on the application's main thread: a stall there holds the page's
    // offer and the WebRTC connect too. The longest gap between two 5 ms ticks after each pick shows it.
    std::vector<double> stalls, stallStarts, mainOnCpu, mainWaiting;
    double lastBeat = 0, longestStall = 0, longestStallFrom = 0;
    // The curtain over the page, seen by the same ticks: up, then lifted (its fade-out done).
    double curtainUp = 0, curtainDown = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = wallMs();
        const MainInterfaceView* area = controller->mainInterfaceView();
        const bool curtain = area && area->webView && area->webView->curtainView();
        if (curtain && curtainUp == 0)
            curtainUp = now;
        else if (!curtain && curtainUp > 0 && curtainDown == 0)
            curtainDown = now;
        if (lastBeat > 0 && now - lastBeat > longestStall) {
            longestStall = now - lastBeat;
            longestStallFrom = lastBeat;
        }
        lastBeat = now;
    });
    beat.start(5);
    for (int i = 0; i < picks; ++i) {
        const StoreProductModel& look = looks[(i + 1) % looks.size()].product.lensId() == current
                                            ? looks[(i + 2) % looks.size()]
                                            : looks[(i + 1) % looks.size()];
        // Read before the pick: the relay's answer is waited for on the application's main thread.
        const QColor colour = lensColour(standin, look.product.lensId());
        test::waitFor([&] { return wallMs() - lastPick > 3500; }, 10000);
        test::waitFor([] { return false; }, 1500);
        events.clear();
        lastBeat = 0;
        longestStall = 0;
        curtainUp = curtainDown = 0;
        const ThreadTimes before = threadTimes();
        const double pick = wallMs();
        lastPick = pick;
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_PICK_TIMES"))
            std::fprintf(stderr, "pick-at %.3f\n", pick);
        platform::NotificationCenter::defaultCenter().post("applyLensNotification", look);
        if (!reader.waitForCentre(colour, 40, 60000)) {
            std::fprintf(stderr, "pick %d: %s never reached the camera\n", i,
                         qPrintable(look.product.lensId()));
            return 1;
        }
        const double served = reader.centreSince();
        const ThreadTimes after = threadTimes();
        stalls.push_back(longestStall);
        stallStarts.push_back(longestStallFrom - pick);
        mainOnCpu.push_back(after.onCpu - before.onCpu);
        mainWaiting.push_back(after.waiting - before.waiting);
        current = look.product.lensId();
        totals.push_back(served - pick);
        int sessions = 0;
        for (size_t m = 0; m < milestones.size(); ++m) {
            double when = -1;
            for (const Event& event : events) {
                if (event.at > served || event.at < pick ||
                    !event.what.startsWith(QString::fromUtf8(milestones[m].second)))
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
        offsets[milestones.size()].push_back(curtainUp > 0 ? curtainUp - pick : -1);
        offsets[milestones.size() + 1].push_back(curtainDown > 0 && curtainDown <= served ? curtainDown - pick
                                                                                          : -1);
        for (const Event& event : events)
            sessions += event.at <= served && event.what.startsWith(QString::fromUtf8(milestones[2].second));
        offsets[milestones.size() + 2].push_back(served - pick);
        sessionsPerPick.push_back(sessions);
        std::printf("pick %2d -> %-14s %7.0f ms (sessions started: %d; main thread: longest stall %.0f ms "
                    "from %.0f ms, %.0f ms on a CPU, %.0f ms waiting for one)\n",
                    i + 1, qPrintable(look.product.lensId()), served - pick, sessions, longestStall,
                    longestStallFrom - pick, mainOnCpu.back(), mainWaiting.back());
        std::fflush(stdout);
    }

    // The bare reference: the extension gone, our own session connects to the same page under the same id.
    reader.stop();
    extension.stop();
    std::vector<std::vector<double>> bare(6);
    for (int i = 0; i < bareConnects; ++i) {
        test::waitFor([] { return false; }, 1000);
        BareConnect connect(standin.signaling(), clientId);
        if (!test::waitFor([&] { return connect.decoded() > 0; }, 30000)) {
            std::fprintf(stderr, "bare connect %d: no decoded frame\n", i);
            continue;
        }
        const bench::BareAnsweringPeer& peer = connect.peer();
        const double marks[] = {peer.opened, peer.registered, peer.offer,
                                peer.answer, peer.connected,  connect.decoded()};
        for (int m = 0; m < 6; ++m)
            bare[m].push_back(marks[m] > 0 ? marks[m] - peer.started : -1);
    }

    // Stage = time from the previous milestone; picks where a milestone is missing are left out of it.
    std::printf("\nLook pick -> first frame of the new look in the camera client, %d picks:\n", picks);
    const bench::Spread total = bench::spreadOf(totals);
    std::printf("  total: median %.0f ms  p95 %.0f ms   (goal: median < 1000, p95 < 1500)\n", total.median,
                total.p95);
    std::printf("  sessions started per pick: median %.0f\n", bench::spreadOf(sessionsPerPick).median);
    const bench::Spread stall = bench::spreadOf(stalls);
    std::printf(
        "  application main thread, longest stall per pick: median %.0f ms  p95 %.0f ms, from %.0f ms "
        "after the pick (median)\n",
        stall.median, stall.p95, bench::spreadOf(stallStarts).median);
    std::printf(
        "  application main thread per pick: on a CPU median %.0f ms, waiting for a CPU median %.0f ms\n",
        bench::spreadOf(mainOnCpu).median, bench::spreadOf(mainWaiting).median);
    std::printf("  %-22s %12s %12s   %12s %12s\n", "milestone", "at (median)", "at (p95)", "stage (med)",
                "stage (p95)");
    std::vector<size_t> road;
    for (size_t m = 0; m < milestones.size(); ++m)
        road.push_back(m);
    road.push_back(milestones.size() + 2);
    for (size_t r = 0; r < road.size(); ++r) {
        const size_t m = road[r];
        const char* name = m < milestones.size() ? milestones[m].first : "first frame served";
        std::vector<double> at, stage;
        for (size_t p = 0; p < totals.size(); ++p) {
            const double here = offsets[m][p];
            if (here < 0)
                continue;
            at.push_back(here);
            double before = 0;
            for (size_t q = r; q-- > 0;)
                if (offsets[road[q]][p] >= 0) {
                    before = offsets[road[q]][p];
                    break;
                }
            stage.push_back(here - before);
        }
        const bench::Spread a = bench::spreadOf(at), s = bench::spreadOf(stage);
        std::printf("  %-22s %9.0f ms %9.0f ms   %9.0f ms %9.0f ms  (%zu picks)\n", name, a.median, a.p95,
                    s.median, s.p95, a.count);
    }
    // Beside the road: the curtain the application puts over the page meanwhile (its fades repaint the
    // window on the main thread).
    const char* curtainNames[] = {"curtain up", "curtain lifted"};
    for (size_t c = 0; c < 2; ++c) {
        std::vector<double> at;
        for (double here : offsets[milestones.size() + c])
            if (here >= 0)
                at.push_back(here);
        const bench::Spread a = bench::spreadOf(at);
        std::printf("  %-22s %9.0f ms %9.0f ms  (%zu picks)\n", curtainNames[c], a.median, a.p95, a.count);
    }

    const char* bareNames[] = {"socket connected", "register",      "offer",
                               "answer",           "ICE connected", "first decoded frame"};
    std::printf(
        "\nBare reference, same page and relay: our own webrtcbin session from socket open, %d connects:\n",
        bareConnects);
    for (int m = 0; m < 6; ++m) {
        const bench::Spread a = bench::spreadOf(bare[m]);
        std::printf("  %-22s %9.0f ms %9.0f ms  (%zu)\n", bareNames[m], a.median, a.p95, a.count);
    }
    // Comparable span on the real road: from its last session's socket open to its first decoded frame.
    std::vector<double> realSpan;
    for (size_t p = 0; p < totals.size(); ++p)
        if (offsets[2][p] >= 0 && offsets[8][p] >= 0)
            realSpan.push_back(offsets[8][p] - offsets[2][p]);
    std::printf("\n");
    bench::printBeside("socket open -> first decoded", bench::spreadOf(realSpan), bench::spreadOf(bare[5]));
    // The whole pick beside a bare connect: what a person waits for against what WebRTC alone takes here.
    bench::printBeside("pick -> first frame served", total, bench::spreadOf(bare[5]));

    // The application is left to the process's end: this run only measures.
    (void)delegate.release();
    pipewire.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--extension") {
        QCoreApplication app(argc, argv);
        // The first frame after an emptied slot, the first of a session; then the camera tick that hands it
        // to PipeWire and its queueing on the reader's own node.
        static std::atomic<bool> awaitingFirst{true};
        static std::atomic<bool> awaitingTick{false}, awaitingQueued{false};
        static std::atomic<const void*> firstTicked{nullptr};
        using Service = platform::camera::PipeWireCameraService;
        Service::setFrameProbe([](Service::FrameStep step, const platform::camera::PixelBuffer& frame) {
            if (step == Service::FrameStep::Ticked && awaitingTick.exchange(false)) {
                firstTicked = &frame;
                awaitingQueued = true;
                std::printf("event %.3f first-tick\n", wallMs());
                std::fflush(stdout);
            } else if (step == Service::FrameStep::Queued && firstTicked.load() == &frame &&
                       awaitingQueued.exchange(false)) {
                std::printf("event %.3f first-queued\n", wallMs());
                std::fflush(stdout);
            }
        });
        // Every notification on the bus, the extension's own status lines included, stamped here.
        using Center = platform::DistributedNotificationCenter;
        static QObject context;
        QTimer::singleShot(0, [] {
            Center::shared().addObserver(
                QString(), &context,
                [](const QString& name, const std::optional<QString>& object) {
                    const QString what =
                        object && name == "updateLabelNotificationFromExtension" ? *object : name;
                    std::printf("event %.3f %s\n", wallMs(), what.simplified().toUtf8().constData());
                    std::fflush(stdout);
                },
                Center::Senders::anyone);
        });
        return bench::runExtensionProgram(
            0,
            [](const platform::webrtc::VideoFrameBuffer&) {
                if (awaitingFirst.exchange(false)) {
                    std::printf("first-frame %.3f\n", wallMs());
                    std::fflush(stdout);
                    awaitingTick = true;
                }
            },
            [] { awaitingFirst = true; });
    }
    int picks = 20, bareConnects = 10;
    if (argc >= 2)
        picks = std::max(1, std::atoi(argv[1]));
    if (argc >= 3)
        bareConnects = std::max(1, std::atoi(argv[2]));
    test::TestEnvironment::setUp();
    bench::setUpWebEngine();
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = runBench(picks, bareConnects);
    }
    test::TestEnvironment::tearDown();
    return rc;
}
