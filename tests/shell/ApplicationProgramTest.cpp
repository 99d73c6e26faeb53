#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/FileLogger.h"
#include "app/core/rest/Locker.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telemetry/AnalyticsTransport.h"
#include "platform/telemetry/CrashReporter.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"
#include "tests/support/XWindows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;

namespace {
// The names of the mapped top-level windows of one process (by their _NET_WM_PID): the display is
// shared with other tests, whose windows carry the same names.
QStringList mappedWindowNames(qint64 pid) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QStringList names;
    for (const test::x::Window& w : test::x::windowsOf(x11 ? x11->connection() : nullptr, pid))
        if (w.mapped)
            names << w.name;
    return names;
}

QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString settingsPath() {
    return platform::Folders::config() + "/VelmoraCamera.conf";
}

// The program started on this test's display and bus; up once it owns its bus name and shows its window.
// Ended, and the settings it wrote removed, when the test is done with it.
class StartedProgram {
public:
    StartedProgram() {
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        clock.start();
        app.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    }
    ~StartedProgram() {
        app.terminate();
        if (!app.waitForFinished(30000))
            app.kill();
        app.waitForFinished();
        QFile::remove(settingsPath());
    }
    bool waitUntilUp() {
        auto* bus = QDBusConnection::sessionBus().interface();
        const bool up =
            app.waitForStarted() &&
            test::program::waitUntil(
                "bus->isServiceRegistered(\"com.velmoracamera.App\").value()",
                [&] { return bus->isServiceRegistered("com.velmoracamera.App").value(); }) &&
            test::program::waitUntil("mappedWindowNames(app.processId()).contains(\"VELMORA CAMERA\")", [&] {
                return mappedWindowNames(app.processId()).contains("VELMORA CAMERA");
            });
        startMs = clock.elapsed();
        return up;
    }
    QProcess app;
    QElapsedTimer clock;
    qint64 startMs = 0;
};
} // namespace

// The program itself, started with an empty home on this test's display and session bus.
TEST(ApplicationProgram, StartsWithAnEmptyHomeAndShowsItsMainWindow) {
    ASSERT_TRUE(test::KeyringFixture::start());
    // Empty as far as the program's settings go, whatever an earlier case of this process left.
    QFile::remove(platform::Folders::config() + "/VelmoraCamera.conf");
    QFile::remove(platform::Folders::config() + "/group.velmoracamera.conf");
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    ASSERT_TRUE(app.waitForStarted());

    auto* bus = QDBusConnection::sessionBus().interface();
    EXPECT_TRUE(test::program::waitUntil("bus->isServiceRegistered(\"com.velmoracamera.App\").value()", [&] {
        return bus->isServiceRegistered("com.velmoracamera.App").value();
    }));
    EXPECT_TRUE(
        test::program::waitUntil("mappedWindowNames(app.processId()).contains(\"VELMORA CAMERA\")", [&] {
            return mappedWindowNames(app.processId()).contains("VELMORA CAMERA");
        }));

    platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
    EXPECT_TRUE(standard.contains("firstLaunchDate"));
    // The first launch runs onboarding, which starts at the welcome window for this version.
    EXPECT_TRUE(test::waitFor([&] { return standard.contains("versionAndBuild"); }));
    EXPECT_EQ(standard.object("didPassOnboarding"), QVariant(false));
    auto shared = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->stringForKey("webRtcClientId").size(), 36);
    EXPECT_EQ(shared->object("startCameraOnLaunch"), QVariant(true));

    // Lines logged after the loggers were registered reach the log file.
    const QString logFile = FileLogger().logFileURL().value_or(QString());
    ASSERT_FALSE(logFile.isEmpty());
    EXPECT_TRUE(test::program::waitUntil(
        "fileText(logFile).contains(\"the welcome window starts onboarding\")",
        [&] { return fileText(logFile).contains("the welcome window starts onboarding"); }))
        << fileText(logFile).toStdString();

    // Opened again, the program hands over to the running copy and ends.
    const QString owner = bus->serviceOwner("com.velmoracamera.App").value();
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    ASSERT_TRUE(test::program::waitUntilEnded(second, "second"));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(bus->serviceOwner("com.velmoracamera.App").value(), owner);
    EXPECT_EQ(app.state(), QProcess::Running);

    app.terminate();
    EXPECT_TRUE(test::program::waitUntilEnded(app, "app"));
}

// Start-up reads only regular files of bounded size: a FIFO where the crash note goes would block the read
// for good, and a queue file of 100,000 events is cut to the queue's cap as it is read. What start-up finds
// before the loggers exist reaches the log once they do.
TEST(ApplicationProgram, StartsPastAFifoCrashNoteAndAHugeAnalyticsQueue) {
    ASSERT_TRUE(test::KeyringFixture::start());
    const QString logs = DefaultLoggerService::logsFolderURL().value_or(QString());
    ASSERT_FALSE(logs.isEmpty());
    QDir().mkpath(logs);
    const QString note = platform::CrashReporter::notePath(logs);
    QFile::remove(note);
    ASSERT_EQ(::mkfifo(QFile::encodeName(note).constData(), 0600), 0);
    const QString queue = platform::Folders::applicationSupport() + "/analytics-queue.json";
    {
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100000; ++i)
            file.write(QStringLiteral(R"({"event_type":"desktop_test","device_id":"device-1","n":%1})"
                                      "\n")
                           .arg(i)
                           .toUtf8());
    }
    // Analytics on, towards a closed loopback port: the queue is read at start.
    const QString config = platform::Folders::config() + "/velmora.conf";
    QDir().mkpath(platform::Folders::config());
    const bool hadConfig = QFileInfo::exists(config);
    const QString previousConfig = fileText(config);
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[analytics]\nendpoint=http://127.0.0.1:9/2/httpapi\napiKey=test-key\n");
    }
    auto cleanUp = qScopeGuard([&] {
        QFile::remove(config);
        if (hadConfig) {
            QFile file(config);
            if (file.open(QIODevice::WriteOnly))
                file.write(previousConfig.toUtf8());
        }
        QFile::remove(queue);
        QFile::remove(note);
    });

    StartedProgram program;
    ASSERT_TRUE(program.waitUntilUp());
    std::printf("started in %lld ms with a FIFO crash note and a 100,000-event queue\n",
                static_cast<long long>(program.startMs));
    ::testing::Test::RecordProperty("startMs", std::to_string(program.startMs));

    const QString logFile = FileLogger().logFileURL().value_or(QString());
    ASSERT_FALSE(logFile.isEmpty());
    EXPECT_TRUE(test::program::waitUntil("fileText(logFile).contains(\"a FIFO, not read\")", [&] {
        return fileText(logFile).contains("a FIFO, not read");
    })) << fileText(logFile).toStdString();
    EXPECT_TRUE(fileText(logFile).contains("dropped the 90000 oldest events"))
        << fileText(logFile).toStdString();
    EXPECT_FALSE(QFileInfo::exists(note)) << "taken away, so the next crash can write its note";
    // Written back at its cap.
    EXPECT_TRUE(test::waitFor([&] {
        return fileText(queue).count('\n') <= platform::AnalyticsTransport::maxQueued &&
               fileText(queue).contains(R"("n":99999)");
    }));
}

// Settings the program cannot read are reported and kept aside; they sign out nobody whose session the
// keychain still holds.
TEST(ApplicationProgram, DamagedSettingsAreSetAsideAndKeepTheKeychainsSession) {
    ASSERT_TRUE(test::KeyringFixture::start());
    Locker& locker = Locker::shared();
    ASSERT_TRUE(locker.set("accessToken", "kept-access-token"));
    ASSERT_TRUE(locker.set("refreshToken", "kept-refresh-token"));
    ASSERT_TRUE(locker.set("loginTypeKey", "google"));
    auto cleanUp = qScopeGuard([&] {
        locker.remove("accessToken");
        locker.remove("refreshToken");
        locker.remove("loginTypeKey");
        for (const QString& copy :
             QDir(platform::Folders::config()).entryList({"VelmoraCamera.conf.damaged-*"}))
            QFile::remove(platform::Folders::config() + "/" + copy);
    });
    QDir().mkpath(platform::Folders::config());
    const QByteArray damaged("\x00\x17\xff\xfe[[[\x01garbage\x00\x02", 17);
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }

    StartedProgram program;
    ASSERT_TRUE(program.waitUntilUp());
    const QStringList copies =
        QDir(platform::Folders::config()).entryList({"VelmoraCamera.conf.damaged-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(platform::Folders::config() + "/" + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);

    const QString logFile = FileLogger().logFileURL().value_or(QString());
    EXPECT_TRUE(test::program::waitUntil("fileText(logFile).contains(\"is damaged\")", [&] {
        return fileText(logFile).contains("is damaged");
    })) << fileText(logFile).toStdString();
    platform::UserDefaults standard(settingsPath());
    EXPECT_TRUE(test::waitFor([&] { return standard.contains("firstLaunchDate"); }));
    EXPECT_TRUE(standard.boolForKey("realUser"));
    EXPECT_EQ(locker.get("accessToken"), QString("kept-access-token"));
    EXPECT_EQ(locker.get("loginTypeKey"), QString("google"));
}

// Whatever umask the session gives, what the programs write is their user's alone: folders 0700, files
// 0600 (settings, logs, the web engine's storage and caches, the shared settings). Both start with homes of
// their own, so that everything under them is theirs.
TEST(ApplicationProgram, UnderAnOpenUmaskEverythingTheProgramsWriteIsPrivate) {
    ASSERT_TRUE(test::KeyringFixture::start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList kinds = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    for (const QString& kind : kinds)
        environment.insert(kind, home.filePath(kind));
    auto start = [&](QProcess& program, const QString& name) {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(environment);
        program.setChildProcessModifier([] { ::umask(0); });
        program.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/" + name, {});
        return program.waitForStarted();
    };
    auto end = [](QProcess& program) {
        program.terminate();
        if (!program.waitForFinished(test::scaledTimeout(30000)))
            program.kill();
        program.waitForFinished();
    };
    const QString config = home.filePath("XDG_CONFIG_HOME") + "/VELMORA";

    QProcess extension;
    ASSERT_TRUE(start(extension, "VelmoraCameraExtension"));
    // The extension reads the shared settings on its start, and makes their folder.
    auto* bus = QDBusConnection::sessionBus().interface();
    EXPECT_TRUE(test::waitFor([&] { return bus->isServiceRegistered("com.velmoracamera.Extension").value(); },
                              60000));
    EXPECT_TRUE(test::waitFor([&] { return QFileInfo(config).isDir(); }, 60000));
    end(extension);

    QProcess app;
    ASSERT_TRUE(start(app, "VelmoraCamera"));
    EXPECT_TRUE(
        test::waitFor([&] { return bus->isServiceRegistered("com.velmoracamera.App").value(); }, 120000));
    EXPECT_TRUE(
        test::waitFor([&] { return mappedWindowNames(app.processId()).contains("VELMORA CAMERA"); }, 120000));
    // Its settings, its log and the web engine's storage are written by then.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return fileText(config + "/VelmoraCamera.conf").contains("versionAndBuild") &&
                   !QDir(home.filePath("XDG_DATA_HOME") + "/VELMORA")
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                        .isEmpty();
        },
        60000));
    end(app);

    QStringList open;
    int seen = 0;
    for (const QString& kind : kinds) {
        QDirIterator it(home.filePath(kind),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
                continue;
            ++seen;
            if ((info.st_mode & 077) != 0)
                open << QStringLiteral("%1 %2").arg(info.st_mode & 0777, 4, 8, QLatin1Char('0')).arg(path);
        }
    }
    EXPECT_GT(seen, 5);
    EXPECT_TRUE(open.isEmpty()) << open.join('\n').toStdString();
}
