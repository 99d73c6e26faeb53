#include "platform/foundation/UserDefaults.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/CameraClients.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"
#include "tests/support/XWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

QString home() {
    return qEnvironmentVariable("HOME");
}

// Where the run command keeps the stand-in run's settings and its own record.
QString runSettingsFolder() {
    return home() + "/.local/state/velmora-standin/config/VELMORA";
}
QString runRecord() {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/VELMORA/run-local/running";
}
QString installedExtensionFolder() {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/VELMORA/SystemExtensions";
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fieldOfStat(qint64 pid, int field) {
    const QByteArray text = fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return field - 3 < rest.size() ? QString::fromLatin1(rest[field - 3]) : QString();
}

// One GET on loopback; the status (0 when nothing answered) and the body.
std::pair<int, QByteArray> httpGet(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    waitFor([&] { return reply->isFinished(); }, 30000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return {status, body};
}

// A process of a run, as the case sees it in /proc.
struct RunProcess {
    qint64 pid = 0;
    QString exe;
    QString describe() const {
        return QStringLiteral("%1 %2 (session %3)")
            .arg(pid)
            .arg(program::commandLine(pid).join(' '), fieldOfStat(pid, 6));
    }
};

// One run of the README's command as a person starts it in a terminal: a process group of its own (Ctrl+C
// in the terminal reaches the whole group), on the case's display, on the test's session bus or with none.
// Every process of the run carries the run's tag in its environment, whoever started it: that is how the
// case finds them, and how it ends whatever is left when it is done, passed or failed.
class RunCommand {
public:
    // The tag is this process's own: cases of other test processes run the command beside it.
    RunCommand(const QString& name, bool desktopBus, const QString& display)
        : tag_(QStringLiteral("VELMORA_TEST_RUN=%1-%2").arg(name).arg(::getpid()).toUtf8()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("VELMORA_SKIP_BUILD", "1");
        env.insert("VELMORA_BUILD_DIR", VELMORA_BINARY_DIR);
        env.insert("VELMORA_TEST_RUN", QString::fromUtf8(tag_.mid(tag_.indexOf('=') + 1)));
        if (!desktopBus)
            env.remove("DBUS_SESSION_BUS_ADDRESS");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setChildProcessModifier([] { ::setpgid(0, 0); });
        process_.start("bash", {VELMORA_SOURCE_DIR "/scripts/run-local.sh"});
        process_.waitForStarted();
    }
    ~RunCommand() {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(-pid_t(process_.processId()), SIGTERM);
            if (!process_.waitForFinished(30000))
                ::kill(-pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(30000);
        }
        for (int signal : {SIGTERM, SIGKILL}) {
            for (const RunProcess& p : processes())
                ::kill(pid_t(p.pid), signal);
            waitFor([&] { return processes().isEmpty(); }, 10000);
        }
    }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    bool waitUntilEnded() { return !running() || process_.waitForFinished(scaledTimeout(programWaitMs)); }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    // What the run printed so far.
    QString output() {
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }

    // The living processes of the run, by its tag.
    QList<RunProcess> processes() const {
        QList<RunProcess> found;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || pid == ::getpid() || program::ended(pid))
                continue;
            if (fileBytes("/proc/" + entry + "/environ").split('\0').contains(tag_))
                found << RunProcess{pid, QFileInfo("/proc/" + entry + "/exe").symLinkTarget()};
        }
        return found;
    }
    QList<qint64> processesOf(const QString& exe) const {
        QList<qint64> pids;
        for (const RunProcess& p : processes())
            if (p.exe == exe)
                pids << p.pid;
        return pids;
    }
    QList<qint64> applicationCopies() const { return processesOf(program::path()); }
    // The application, the extension and the stand-in of the run.
    QList<qint64> programs() const {
        QList<qint64> pids;
        for (const char* name : {"VelmoraCamera", "VelmoraCameraExtension", "velmora-standin"})
            pids << processesOf(
                QFileInfo(QStringLiteral(VELMORA_BINARY_DIR "/bin/") + name).canonicalFilePath());
        return pids;
    }
    QString describe() const {
        QStringList seen;
        for (const RunProcess& p : processes())
            seen << p.describe();
        return seen.isEmpty() ? QStringLiteral("no process of the run") : seen.join("; ");
    }

private:
    QProcess process_;
    QByteArray tag_;
    QString output_;
};

// Every case starts as a person who never ran the command: no settings, state or installed camera of an
// earlier case of this process.
void startAfresh() {
    QDir(home() + "/.local/state/velmora-standin").removeRecursively();
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/VELMORA").removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/com.velmoracamera.App.desktop");
}

// Waits as program::waitUntil does, looking every fifth of a second: the looks read all of /proc.
::testing::AssertionResult waitUntilPaced(const QString& what, const std::function<bool()>& condition,
                                          const std::function<QString()>& seen = {}) {
    return program::waitUntil(
        what,
        [&] {
            QThread::msleep(200);
            return condition();
        },
        seen);
}

// What each case starts first: a display of its own with a window manager (openbox, as a person's
// desktop) at a laptop's size, PipeWire with a microphone, and, when the runs use the test's session bus as
// a desktop's, the keyring on it.
class RunLocalDesktop {
public:
    // Without the desktop's PipeWire where asked: the run then starts a private one of its own.
    ::testing::AssertionResult start(bool desktopBus, bool desktopPipeWire = true) {
        startAfresh();
        if (desktopBus && !KeyringFixture::start())
            return ::testing::AssertionFailure() << "the keyring did not start";
        if (desktopPipeWire && (!pipeWire_.start(programWaitMs) || !pipeWire_.startMicrophone(programWaitMs)))
            return ::testing::AssertionFailure() << pipeWire_.lastError().toStdString();
        display_.emplace(1366, 768);
        if (display_->name().isEmpty())
            return ::testing::AssertionFailure() << "the display (Xvfb) did not start";
        manager_.emplace(display_->name());
        if (!manager_->started() || !waitFor([&] { return manager_->runs(); }, 60000))
            return ::testing::AssertionFailure() << "the window manager (openbox) did not start";
        return ::testing::AssertionSuccess();
    }
    QString display() const { return display_->name(); }
    FramingWindowManager& windows() { return *manager_; }

    // The mapped window of a process with the application's title.
    std::optional<x::Window> window(qint64 pid) { return manager_->windowOf(pid, "VELMORA CAMERA"); }

    // What the window manager sends when the person clicks the window's close button.
    void close(uint32_t window) {
        xcb_connection_t* c = manager_->connection();
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = x::atom(c, "WM_PROTOCOLS");
        event.data.data32[0] = x::atom(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    }

    // Keys typed into a window, as the keyboard would.
    bool type(const QString& keys, uint32_t window) {
        return program::xScript(display(), "x_keys.py", {keys, QString::number(window)}) == 0;
    }

    // Onboarding from its shown step to its end, with Enter as its steps allow (each step's main button has
    // the focus): up to "Install camera", which installs the camera and relaunches the application. Gives
    // once the copy that went through it has ended.
    ::testing::AssertionResult walkOnboardingToTheInstall(RunCommand& run, qint64 app) {
        for (int step = 0; step < 8; ++step) {
            std::optional<x::Window> shown;
            if (!waitUntilPaced(
                    "a mapped onboarding window of the first copy, or its end",
                    [&] {
                        shown = window(app);
                        return shown || program::ended(app);
                    },
                    [&] { return run.describe(); }))
                return ::testing::AssertionFailure() << "step " << step;
            if (program::ended(app))
                return ::testing::AssertionSuccess();
            const uint32_t id = shown->id;
            type("Return", id);
            // The next step is a window of its own; the install step's ends the copy.
            waitUntilPaced(
                "the step left", [&] { return program::ended(app) || !window(app) || window(app)->id != id; },
                [&] { return run.describe(); });
        }
        return ::testing::AssertionFailure()
               << "onboarding did not end after 8 steps: " << run.describe().toStdString();
    }

    // How many nodes PipeWire lists as "VELMORA CAMERA".
    static int cameras() {
        return int(
            PipeWireFixture::list("Node").count(QStringLiteral("node.description = \"VELMORA CAMERA\"\n")));
    }
    // The most nodes "VELMORA CAMERA" or named as the README's camera client names its target.
    static int camerasByEitherName() {
        const QString nodes = PipeWireFixture::list("Node");
        return int(std::max(nodes.count(QStringLiteral("node.description = \"VELMORA CAMERA\"\n")),
                            nodes.count(QStringLiteral("node.name = \"velmora-camera\"\n"))));
    }

    bool screenshot(const QString& name) { return program::screenshot(display(), name); }

private:
    PipeWireFixture pipeWire_;
    std::optional<OwnDisplay> display_;
    std::optional<FramingWindowManager> manager_;
};

// The stand-in a run's settings point at: its address from velmora.conf.
QUrl standinBase(const QByteArray& settings) {
    for (const QByteArray& line : settings.split('\n'))
        if (line.startsWith("pageAddress="))
            return QUrl(QString::fromUtf8(line.mid(12))).resolved(QUrl("/"));
    return {};
}

int catalogueRequests(const QUrl& standin) {
    const auto [status, body] = httpGet(standin.resolved(QUrl("/__standin/requests")));
    int n = 0;
    for (const QJsonValue& r : QJsonDocument::fromJson(body).array())
        if (r[QStringLiteral("path")].toString().contains(QLatin1String("/v2/products/store")))
            ++n;
    return status == 200 ? n : -1;
}

QColor lensColour(const QUrl& standin, const QString& lensId) {
    const auto [status, body] = httpGet(standin.resolved(QUrl("/camera/config.json")));
    for (const QJsonValue& lens : QJsonDocument::fromJson(body)[QStringLiteral("lenses")].toArray())
        if (lens[QStringLiteral("id")].toString() == lensId)
            return QColor(lens[QStringLiteral("colour")].toString());
    return {};
}

struct BusCase {
    const char* name;
    bool desktopBus;
};

void PrintTo(const BusCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLocalTwice : public ::testing::TestWithParam<BusCase> {};

} // namespace

// The run command started a second time while the first run lives (its onboarding closed to the dock, as a
// person without a task bar then starts it again): the second run brings the first copy's window back and
// ends, starting nothing; there is one application and one camera, the first run's settings and stand-in
// are untouched, and the first copy's own relaunch ("Install camera") still finds its catalogue and shows
// the look on the camera.
TEST_P(RunLocalTwice, TheSecondRunBringsTheFirstCopyBackAndChangesNothingItUses) {
    const bool desktopBus = GetParam().desktopBus;
    const QString name = QString::fromLatin1(GetParam().name);
    RunLocalDesktop desktop;
    ASSERT_TRUE(desktop.start(desktopBus));
    // The look this person wore last.
    const QString lens = QStringLiteral("lens-cobalt");
    QDir().mkpath(runSettingsFolder());
    platform::UserDefaults(runSettingsFolder() + "/VelmoraCamera.conf").set("lastSelectedLens", lens);

    RunCommand first("first", desktopBus, desktop.display());
    qint64 app = 0;
    ASSERT_TRUE(waitUntilPaced(
        "one copy of the first run with its welcome window",
        [&] {
            const QList<qint64> copies = first.applicationCopies();
            app = copies.size() == 1 ? copies.first() : 0;
            return app && desktop.window(app);
        },
        [&] { return first.describe() + "\n" + first.output(); }));
    ASSERT_TRUE(waitUntilPaced(
        "one VELMORA CAMERA on PipeWire", [&] { return RunLocalDesktop::cameras() == 1; },
        [&] { return PipeWireFixture::list("Node"); }));
    const QByteArray settings = fileBytes(runSettingsFolder() + "/velmora.conf");
    const QUrl standin = standinBase(settings);
    ASSERT_TRUE(standin.isValid()) << settings.toStdString();
    const QColor look = lensColour(standin, lens);
    ASSERT_TRUE(look.isValid());

    // Closed, onboarding goes to the dock (no status area here).
    desktop.close(desktop.window(app)->id);
    ASSERT_TRUE(waitUntilPaced("the welcome window put away", [&] { return !desktop.window(app); }));
    EXPECT_TRUE(desktop.screenshot("run-local-" + name + "-first-put-away"));

    RunCommand second("second", desktopBus, desktop.display());
    ASSERT_TRUE(second.waitUntilEnded()) << second.describe().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains("brought to the front")) << second.output().toStdString();
    EXPECT_TRUE(
        waitUntilPaced("the first copy's window back", [&] { return desktop.window(app).has_value(); }));
    EXPECT_TRUE(desktop.screenshot("run-local-" + name + "-first-copy-back"));
    EXPECT_TRUE(waitUntilPaced(
        "nothing of the second run left", [&] { return second.processes().isEmpty(); },
        [&] { return second.describe(); }));
    EXPECT_EQ(first.applicationCopies(), QList<qint64>{app}) << first.describe().toStdString();
    EXPECT_EQ(RunLocalDesktop::cameras(), 1) << PipeWireFixture::list("Node").toStdString();
    EXPECT_EQ(fileBytes(runSettingsFolder() + "/velmora.conf"), settings);
    EXPECT_EQ(httpGet(standin.resolved(QUrl("/__standin/requests"))).first, 200)
        << "the first run's stand-in does not answer";

    // The first copy goes on through onboarding; its install relaunches it.
    ASSERT_TRUE(desktop.walkOnboardingToTheInstall(first, app));
    const int cataloguesBefore = catalogueRequests(standin);
    qint64 relaunched = 0;
    ASSERT_TRUE(waitUntilPaced(
        "the relaunched copy of the first run with its main window",
        [&] {
            const QList<qint64> copies = first.applicationCopies();
            relaunched = copies.size() == 1 ? copies.first() : 0;
            return relaunched && relaunched != app && desktop.window(relaunched);
        },
        [&] { return first.describe() + "\n" + first.output(); }));
    EXPECT_TRUE(program::commandLine(relaunched).contains("--relaunched"));
    EXPECT_TRUE(waitUntilPaced(
        "the relaunched copy's catalogue from the first run's stand-in",
        [&] { return catalogueRequests(standin) > cataloguesBefore; }, [&] { return first.output(); }));
    CameraReader camera;
    ASSERT_TRUE(camera.start());
    EXPECT_TRUE(camera.waitForCentre(look, 40, 120000))
        << "the camera shows " << camera.pixel(640, 360).name().toStdString() << ", not the look "
        << look.name().toStdString() << "\n"
        << first.output().toStdString();
    EXPECT_TRUE(desktop.screenshot("run-local-" + name + "-relaunched-first-copy"));
    camera.stop();
    EXPECT_EQ(RunLocalDesktop::cameras(), 1) << PipeWireFixture::list("Node").toStdString();

    // Quit ends the run.
    ASSERT_TRUE(desktop.type("Control_L+q", desktop.window(relaunched)->id));
    EXPECT_TRUE(first.waitUntilEnded()) << first.describe().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(runRecord()));
}

INSTANTIATE_TEST_SUITE_P(Buses, RunLocalTwice,
                         ::testing::Values(BusCase{"OnTheDesktopBus", true},
                                           BusCase{"WithoutADesktopBus", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct EndCase {
    const char* name;
    bool desktopBus;
    bool ctrlC; // Ctrl+C in the run's terminal instead of Ctrl+Q in the application
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLocalEnd : public ::testing::TestWithParam<EndCase> {};

} // namespace

// The run's own extension ends; the application's install then starts the installed extension itself, in a
// session of its own, and relaunches. Ending the run ends every process of it, that extension included;
// on the desktop's own bus the installed extension stays, the person's service.
TEST_P(RunLocalEnd, EndingTheRunEndsWhatTheApplicationStartedForIt) {
    const EndCase c = GetParam();
    RunLocalDesktop desktop;
    ASSERT_TRUE(desktop.start(c.desktopBus));
    RunCommand run("ending", c.desktopBus, desktop.display());
    qint64 app = 0;
    ASSERT_TRUE(waitUntilPaced(
        "one copy of the run with its welcome window",
        [&] {
            const QList<qint64> copies = run.applicationCopies();
            app = copies.size() == 1 ? copies.first() : 0;
            return app && desktop.window(app);
        },
        [&] { return run.describe() + "\n" + run.output(); }));
    const QString ownExtension =
        QFileInfo(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension").canonicalFilePath();
    ASSERT_TRUE(waitUntilPaced(
        "the run's own extension", [&] { return !run.processesOf(ownExtension).isEmpty(); },
        [&] { return run.describe(); }));
    for (qint64 pid : run.processesOf(ownExtension))
        ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(waitUntilPaced(
        "the run's own extension ended", [&] { return run.processesOf(ownExtension).isEmpty(); },
        [&] { return run.describe(); }));

    ASSERT_TRUE(desktop.walkOnboardingToTheInstall(run, app));
    qint64 relaunched = 0;
    ASSERT_TRUE(waitUntilPaced(
        "the relaunched copy with its main window",
        [&] {
            const QList<qint64> copies = run.applicationCopies();
            relaunched = copies.size() == 1 ? copies.first() : 0;
            return relaunched && relaunched != app && desktop.window(relaunched);
        },
        [&] { return run.describe() + "\n" + run.output(); }));
    const QString installedPath =
        installedExtensionFolder() + "/com.velmoracamera.Extension/VelmoraCameraExtension";
    qint64 installed = 0;
    ASSERT_TRUE(waitUntilPaced(
        "the installed extension the application started",
        [&] {
            const QList<qint64> found = run.processesOf(installedPath);
            installed = found.size() == 1 ? found.first() : 0;
            return installed != 0;
        },
        [&] { return run.describe(); }));
    // Started by the application, away from the run's terminal.
    EXPECT_NE(fieldOfStat(installed, 6), QString::number(run.pid()));
    EXPECT_TRUE(desktop.screenshot("run-local-" + QString::fromLatin1(c.name) + "-before-the-end"));

    if (c.ctrlC)
        ::kill(-pid_t(run.pid()), SIGINT);
    else
        ASSERT_TRUE(desktop.type("Control_L+q", desktop.window(relaunched)->id));
    ASSERT_TRUE(run.waitUntilEnded()) << run.describe().toStdString();
    const QList<qint64> kept = c.desktopBus ? QList<qint64>{installed} : QList<qint64>{};
    EXPECT_TRUE(waitUntilPaced(
        c.desktopBus ? "the run's processes ended but the installed extension"
                     : "every process of the run ended",
        [&] {
            QList<qint64> left;
            for (const RunProcess& p : run.processes())
                left << p.pid;
            return left == kept;
        },
        [&] { return run.describe() + "\n" + run.output(); }));
    EXPECT_FALSE(QFileInfo::exists(runRecord()));
    if (c.desktopBus) {
        ::kill(pid_t(installed), SIGTERM);
        waitFor([&] { return program::ended(installed); }, 30000);
    }
    // The next case starts without an installed camera.
    QDir(installedExtensionFolder()).removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/com.velmoracamera.Extension.desktop");
}

INSTANTIATE_TEST_SUITE_P(Ways, RunLocalEnd,
                         ::testing::Values(EndCase{"CtrlQWithoutADesktopBus", false, false},
                                           EndCase{"CtrlCWithoutADesktopBus", false, true},
                                           EndCase{"CtrlQOnTheDesktopBus", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct KillCase {
    const char* name;
    int signal;   // to the run command's own process only
    bool desktop; // the desktop's session bus and PipeWire, or none (the run brings its own)
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLocalKilled : public ::testing::TestWithParam<KillCase> {};

} // namespace

// The run command's own process killed (a crash, the out-of-memory killer) or hung up (its terminal
// closed), then the command started again: a hung-up run ends all of itself as Ctrl+C ends it, the next run
// ends what a killed one left and starts, there is one camera throughout, the settings are never rewritten
// under a copy of the first run that lives, and once the next run ends nothing of either run is left.
TEST_P(RunLocalKilled, TheNextRunLeavesOneCameraAndEndsBothRuns) {
    const KillCase c = GetParam();
    RunLocalDesktop desktop;
    ASSERT_TRUE(desktop.start(c.desktop, c.desktop));
    RunCommand first("killed", c.desktop, desktop.display());
    ASSERT_TRUE(waitUntilPaced(
        "one copy of the first run with its window and one camera",
        [&] {
            const QList<qint64> copies = first.applicationCopies();
            return copies.size() == 1 && desktop.window(copies.first()) && RunLocalDesktop::cameras() == 1;
        },
        [&] { return first.describe() + "\n" + first.output() + "\n" + PipeWireFixture::list("Node"); }));
    const QString settingsFile = runSettingsFolder() + "/velmora.conf";
    const QByteArray settings = fileBytes(settingsFile);

    // Looked at with every look of the waits below.
    int mostCameras = 1;
    QString rewrittenUnder;
    const auto watch = [&] {
        mostCameras = std::max(mostCameras, RunLocalDesktop::camerasByEitherName());
        if (rewrittenUnder.isEmpty() && fileBytes(settingsFile) != settings && !first.programs().isEmpty())
            rewrittenUnder = first.describe();
    };
    ::kill(pid_t(first.pid()), c.signal);
    ASSERT_TRUE(first.waitUntilEnded());
    const bool hungUp = c.signal == SIGHUP;
    if (hungUp) {
        // A closed terminal ends the run as Ctrl+C does, all of it, before anything else starts.
        EXPECT_EQ(first.exitCode(), 130) << first.output().toStdString();
        ASSERT_TRUE(waitUntilPaced(
            "nothing of the hung-up run left",
            [&] {
                watch();
                return first.processes().isEmpty();
            },
            [&] { return first.describe() + "\n" + first.output(); }));
    }

    // The first run's command is gone, so there is nothing to hand over to: the next run starts its own
    // copy, once what a killed run left is ended.
    RunCommand next("next", c.desktop, desktop.display());
    qint64 nextApp = 0;
    ASSERT_TRUE(waitUntilPaced(
        "the next run's own window, or its end",
        [&] {
            watch();
            const QList<qint64> copies = next.applicationCopies();
            nextApp = copies.size() == 1 ? copies.first() : 0;
            return !next.running() || (nextApp && desktop.window(nextApp) && RunLocalDesktop::cameras() == 1);
        },
        [&] { return next.describe() + "\n" + next.output() + "\n" + first.describe(); }));
    ASSERT_TRUE(next.running()) << next.output().toStdString();
    EXPECT_TRUE(first.processes().isEmpty()) << first.describe().toStdString();
    EXPECT_EQ(next.output().contains("ended without ending its programs: ending them before this run starts"),
              !hungUp)
        << next.output().toStdString();
    std::optional<x::Window> window;
    ASSERT_TRUE(waitUntilPaced("the live copy's window", [&] {
        watch();
        return (window = desktop.window(nextApp)).has_value();
    }));
    EXPECT_TRUE(desktop.screenshot("run-local-killed-" + QString::fromLatin1(c.name)));
    EXPECT_EQ(RunLocalDesktop::camerasByEitherName(), 1) << PipeWireFixture::list("Node").toStdString();

    ASSERT_TRUE(desktop.type("Control_L+q", window->id));
    EXPECT_TRUE(waitUntilPaced(
        "nothing of either run left",
        [&] {
            watch();
            return !next.running() && first.processes().isEmpty() && next.processes().isEmpty();
        },
        [&] { return first.describe() + "\n" + next.describe() + "\n" + next.output(); }));
    EXPECT_FALSE(QFileInfo::exists(runRecord()));
    EXPECT_EQ(mostCameras, 1) << "more than one camera on PipeWire at a time";
    EXPECT_TRUE(rewrittenUnder.isEmpty())
        << "velmora.conf rewritten while the first run lived: " << rewrittenUnder.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, RunLocalKilled,
                         ::testing::Values(KillCase{"KilledOnTheDesktop", SIGKILL, true},
                                           KillCase{"KilledWithoutADesktop", SIGKILL, false},
                                           KillCase{"HungUpOnTheDesktop", SIGHUP, true},
                                           KillCase{"HungUpWithoutADesktop", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });
