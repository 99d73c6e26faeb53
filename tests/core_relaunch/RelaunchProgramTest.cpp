#include "app/core/shell/ShellServices.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QString appName = QStringLiteral("com.velmoracamera.App");

QString program() {
    return QFileInfo(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera").canonicalFilePath();
}

// Runs one of the accessibility scripts against a process; gives its exit code and standard output.
std::pair<int, QString> atspi(const char* script, const QStringList& arguments) {
    QProcess p;
    p.start("/usr/bin/python3",
            QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/") + script} + arguments);
    if (!p.waitForFinished(test::scaledTimeout(60000)))
        return {-1, {}};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// The processes of this program on this test's session bus (other tests run it on buses of their own).
QList<qint64> copiesOnThisBus() {
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() != program())
            continue;
        QFile environment("/proc/" + entry + "/environ");
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(bus))
            pids << pid;
    }
    return pids;
}

QStringList commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& a : f.readAll().split('\0'))
        if (!a.isEmpty())
            args << QString::fromUtf8(a);
    return args;
}

} // namespace

// Clear Cache relaunches the program: the old copy ends, and exactly one new copy runs, started directly
// (no shell), owning the application's bus name and showing its window.
TEST(ApplicationRelaunch, ClearCacheLeavesExactlyOneApplicationThatOwnsTheName) {
    ASSERT_TRUE(test::KeyringFixture::start());
    // Onboarding was passed for this version, so the first copy opens its main window and menu at once.
    {
        platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
        standard.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
        standard.set("versionAndBuild", shellservices::appVersionWithBuild());
        standard.set("didPassOnboarding", true);
        standard.set("showOnboardingForDebug", false);
        standard.synchronize();
    }
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program(), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return bus->isServiceRegistered(appName).value(); }, 60000));
    const QString firstOwner = bus->serviceOwner(appName).value();

    // The menu item, pressed over the accessibility bus as a person with a screen reader would.
    ASSERT_TRUE(test::waitFor(
        [&] {
            return atspi("atspi_press.py", {QString::number(first.processId()), "menu item", "Clear Cache"})
                       .first == 0;
        },
        90000));
    // The moment the new copy appears, the old one is held still: quitting takes a copy some time, and it
    // must not matter how long. The new copy has to find the name free, not handed to a copy that ends.
    const qint64 oldPid = first.processId();
    QElapsedTimer clock;
    clock.start();
    bool held = false;
    while (!held && clock.elapsed() < 60000) {
        for (qint64 pid : copiesOnThisBus())
            if (pid != oldPid) {
                held = ::kill(pid_t(oldPid), SIGSTOP) == 0;
                break;
            }
        if (!held)
            QThread::msleep(2);
    }
    ASSERT_TRUE(held) << "no new copy appeared";
    const bool takenWhileTheOldOneWasHeld = test::waitFor(
        [&] {
            const QString owner = bus->serviceOwner(appName).value();
            return !owner.isEmpty() && owner != firstOwner;
        },
        40000);
    ::kill(pid_t(oldPid), SIGCONT);
    EXPECT_TRUE(takenWhileTheOldOneWasHeld);
    ASSERT_TRUE(first.waitForFinished(test::scaledTimeout(60000)));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);

    ASSERT_TRUE(test::waitFor(
        [&] {
            const QString owner = bus->serviceOwner(appName).value();
            return !owner.isEmpty() && owner != firstOwner;
        },
        60000))
        << "no copy owns the name after the relaunch";
    const qint64 pid = bus->servicePid(appName).value();
    ASSERT_GT(pid, 0);
    // The new copy is the program itself, not a shell that runs it.
    const QStringList args = commandLine(pid);
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(QFileInfo(args.first()).canonicalFilePath(), program());
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(), program());

    // It stays, with its window, and is the only copy. Clearing the cache also runs onboarding again, so
    // the new copy shows the welcome window.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return atspi("atspi_tree.py", {QString::number(pid)})
                .second.contains("\"Welcome to VELMORA CAMERA\"");
        },
        90000));
    EXPECT_TRUE(test::waitFor([&] { return copiesOnThisBus() == QList<qint64>{pid}; }, 60000)) << [&] {
        QStringList seen;
        for (qint64 p : copiesOnThisBus())
            seen << QString::number(p) + ": " + commandLine(p).join(' ');
        return seen.join("; ").toStdString();
    }();
    EXPECT_EQ(bus->servicePid(appName).value(), uint(pid));

    ::kill(pid_t(pid), SIGTERM);
    // Gone, or only a zombie that whoever adopted it has not reaped yet.
    EXPECT_TRUE(test::waitFor(
        [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = stat.readAll();
            return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        },
        60000));
}
