// How long the application's own command waits while strangers on the session bus flood the extension with
// "VELMORA.CAMERA.WANT-TO-WATCH" (which anyone may post): a child process sends N signals, and once the bus
// has them all the application posts "VELMORA.CAMERA.STOP-WEBRTC"; the figure is the time from that post
// to the session being asked to stop. The bare reference is the same command with no flood; each round waits
// until the extension has counted the whole flood, so no bare round runs beside one. Also printed: how many
// of the flood reached the session as a want-to-watch, and how many were dropped.
//   dbus-run-session -- build/bench/bench_ForeignSignalsBench [signals, default 50000] [rounds, default 5]
#include "bench/support/BenchFigures.h"
#include "bench/support/BenchProcess.h"
#include "extension/CameraDeviceSource.h"
#include "extension/ExtensionNotifications.h"
#include "extension/WebRTCSessionController.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

using namespace velmora;
using platform::DistributedNotificationCenter;

namespace {

// The real session behind a seam that stamps the command's arrival.
class StampingSession final : public extension::WebRTCSessionControlling {
public:
    explicit StampingSession(extension::WebRTCSessionController& real) : real_(real) {}
    void restartWebRTC(bool force) override { real_.restartWebRTC(force); }
    void stopWebRTC() override {
        stopped = bench::wallMs();
        real_.stopWebRTC();
    }
    void killWebRTC() override { real_.killWebRTC(); }
    void forceStartWebRTC() override { real_.forceStartWebRTC(); }
    void notifyServerThatWeWantToWatch() override { real_.notifyServerThatWeWantToWatch(); }
    void outsideWantsToWatch(std::uint64_t merged) override {
        ++outsideHeard;
        outsideCounted += 1 + merged;
        real_.outsideWantsToWatch(merged);
    }
    bool webRTCClientIsConnected() const override { return real_.webRTCClientIsConnected(); }

    double stopped = 0;
    int outsideHeard = 0;
    std::uint64_t outsideCounted = 0;

private:
    extension::WebRTCSessionController& real_;
};

int flood(int count) {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    DistributedNotificationCenter stranger(bus);
    for (int i = 0; i < count; ++i)
        stranger.post(QString::fromLatin1(extension::NotificationName::wantToWatch));
    // A call answered after them: the bus has routed every signal before it.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    std::printf("sent\n");
    std::fflush(stdout);
    return 0;
}

// One round: the delay of the application's command after `signals` strangers' signals.
double measureRound(int count, DistributedNotificationCenter& app, StampingSession& session) {
    const std::uint64_t countedBefore = session.outsideCounted;
    bool sent = count == 0;
    bench::ChildProgram child([&](const QByteArray& line) { sent = sent || line.trimmed() == "sent"; });
    if (count > 0)
        child.startSelf({QStringLiteral("--flood"), QString::number(count)});
    QElapsedTimer waited;
    waited.start();
    while (!sent && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    session.stopped = 0;
    const double posted = bench::wallMs();
    app.post(QString::fromLatin1(extension::NotificationName::stopWebRTC));
    while (session.stopped == 0 && waited.elapsed() < 240000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let what is left of the flood drain before the next round, so no bare round runs beside one.
    while (session.outsideCounted < countedBefore + std::uint64_t(count) && waited.elapsed() < 360000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    bench::pumpEvents(std::chrono::milliseconds(500));
    return session.stopped > 0 ? session.stopped - posted : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run under a session bus: dbus-run-session -- %s\n", argv[0]);
        return 1;
    }
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--flood"))
        return flood(args[2].toInt());
    const int count = args.size() > 1 ? args[1].toInt() : 50000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;

    QDBusConnection extensionBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("extension"));
    DistributedNotificationCenter extensionCenter(extensionBus);
    extensionCenter.setOwnProgram(DistributedNotificationCenter::Program::Extension);
    QDBusConnection appBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("app"));
    DistributedNotificationCenter app(appBus);
    app.setOwnProgram(DistributedNotificationCenter::Program::Application);

    extension::WebRTCSessionEnvironment environment;
    environment.postStatus = [&](const QString& text) { extension::postStatusText(extensionCenter, text); };
    environment.readWebRtcClientId = [] { return std::optional<QString>(QStringLiteral("bench-client")); };
    environment.readStartCameraOnLaunch = [] { return std::optional<bool>(true); };
    extension::WebRTCSessionController controller(std::move(environment));
    StampingSession session(controller);
    extension::CameraDeviceSource device(QStringLiteral("bench camera"), extensionCenter);
    device.setWebRTCSession(&session);

    std::vector<double> flooded, bare;
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(measureRound(0, app, session));
        flooded.push_back(measureRound(count, app, session));
    }
    std::printf("%d strangers' WANT-TO-WATCH before the application's STOP-WEBRTC, %d rounds\n", count,
                rounds);
    bench::printBeside("command delay", bench::spreadOf(flooded), bench::spreadOf(bare));
    std::printf("  of %d signals: %d reached the session, %llu dropped in all\n", count * rounds,
                session.outsideHeard,
                static_cast<unsigned long long>(controller.outsideGate().droppedTotal()));
    return 0;
}
