#include "platform/appkit/DesktopEntry.h"
#include "platform/foundation/ProcessHandle.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;
namespace program = velmora::test::program;

namespace {
const QString appName = test::program::appName;
using test::program::atspi;
using test::program::commandLine;
using test::program::copiesOnThisBus;
} // namespace

// Clear Cache relaunches the program: the old copy ends, and exactly one new copy runs, started directly
// (no shell), owning the application's bus name and showing its window.
TEST(ApplicationRelaunch, ClearCacheLeavesExactlyOneApplicationThatOwnsTheName) {
    ASSERT_TRUE(test::KeyringFixture::start());
    // Onboarding was passed for this version, so the first copy opens its main window and menu at once.
    program::passOnboarding();
    // Our camera on the media graph: the main window's own install check (some seconds after it shows)
    // finds it and relaunches nothing while the case presses Clear Cache, however long that takes.
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program::path(), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(appName).value()",
                                   [&] { return bus->isServiceRegistered(appName).value(); }));
    const QString firstOwner = bus->serviceOwner(appName).value();

    // The menu item, pressed over the accessibility bus as a person with a screen reader would.
    ASSERT_TRUE(program::waitUntil("atspi(\"atspi_press.py\", {QString::number(first.processId()), \"menu "
                                   "item\", \"Clear Cache\"}) .first == 0",
                                   [&] {
                                       return atspi("atspi_press.py", {QString::number(first.processId()),
                                                                       "menu item", "Clear Cache"})
                                                  .first == 0;
                                   }));
    // The moment the new copy appears, the old one is held still: quitting takes a copy some time, and it
    // must not matter how long. The new copy has to find the name free, not handed to a copy that ends.
    const qint64 oldPid = first.processId();
    // Held while it is known to be the first copy: the waits below reap it once it ends.
    const platform::ProcessHandle oldCopy = platform::ProcessHandle::open(pid_t(oldPid));
    QElapsedTimer clock;
    clock.start();
    bool held = false;
    while (!held && clock.elapsed() < test::scaledTimeout(test::programWaitMs)) {
        for (qint64 pid : copiesOnThisBus())
            if (pid != oldPid) {
                held = oldCopy.signal(SIGSTOP);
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
    oldCopy.signal(SIGCONT);
    EXPECT_TRUE(takenWhileTheOldOneWasHeld);
    ASSERT_TRUE(program::waitUntilEnded(first, "first"));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    ASSERT_TRUE(program::waitUntil("!owner.isEmpty() && owner != firstOwner", [&] {
        const QString owner = bus->serviceOwner(appName).value();
        return !owner.isEmpty() && owner != firstOwner;
    })) << "no copy owns the name after the relaunch";
    const qint64 pid = bus->servicePid(appName).value();
    ASSERT_GT(pid, 0);
    // The new copy is the program itself, not a shell that runs it.
    const QStringList args = commandLine(pid);
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(QFileInfo(args.first()).canonicalFilePath(), program::path());
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(), program::path());

    // It stays, with its window, and is the only copy. Clearing the cache also runs onboarding again, so
    // the new copy shows the welcome window.
    EXPECT_TRUE(program::waitUntil("atspi(\"atspi_tree.py\", {QString::number(pid)}) "
                                   ".second.contains(\"\\\"Welcome to VELMORA CAMERA\\\"\")",
                                   [&] {
                                       return atspi("atspi_tree.py", {QString::number(pid)})
                                           .second.contains("\"Welcome to VELMORA CAMERA\"");
                                   }));
    EXPECT_TRUE(program::waitUntil("copiesOnThisBus() == QList<qint64>{pid}",
                                   [&] { return copiesOnThisBus() == QList<qint64>{pid}; }))
        << [&] {
               QStringList seen;
               for (qint64 p : copiesOnThisBus())
                   seen << QString::number(p) + ": " + commandLine(p).join(' ');
               return seen.join("; ").toStdString();
           }();
    EXPECT_EQ(bus->servicePid(appName).value(), uint(pid));

    ::kill(pid_t(pid), SIGTERM);
    // Gone, or only a zombie that whoever adopted it has not reaped yet.
    EXPECT_TRUE(program::waitUntil("the copy to end after SIGTERM (gone, or a zombie)", [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    }));
}

namespace {

// Starts the program and presses its "Clear Cache" over the accessibility bus, as a person would.
void startAndClearCache(QProcess& first) {
    auto* bus = QDBusConnection::sessionBus().interface();
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program::path(), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(appName).value()",
                                   [&] { return bus->isServiceRegistered(appName).value(); }));
    ASSERT_TRUE(program::waitUntil("atspi(\"atspi_press.py\", {QString::number(first.processId()), \"menu "
                                   "item\", \"Clear Cache\"}) .first == 0",
                                   [&] {
                                       return atspi("atspi_press.py", {QString::number(first.processId()),
                                                                       "menu item", "Clear Cache"})
                                                  .first == 0;
                                   }));
}

} // namespace

// With the application's desktop entry installed, the relaunch starts what the entry's Exec line names (a
// marker program here, under a path with a space and a "$"), with the mark that it takes over, and the old
// copy ends; no copy of the program itself is started beside it.
TEST(ApplicationRelaunch, GoesThroughTheInstalledDesktopEntry) {
    ASSERT_TRUE(test::KeyringFixture::start());
    program::passOnboarding();
    // Our camera on the media graph: the main window's own install check (some seconds after it shows)
    // finds it and relaunches nothing while the case presses Clear Cache, however long that takes.
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    const QString folder = qEnvironmentVariable("HOME") + "/unpacked $here";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString started = folder + "/started.txt";
    const QString marker = folder + "/marker program";
    {
        QFile script(marker);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.txt.new\"\n"
                     "mv \"$(dirname \"$0\")/started.txt.new\" \"$(dirname \"$0\")/started.txt\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    const QString identifier = program::appName;
    platform::DesktopEntry::install(identifier, "VELMORA CAMERA", marker, QImage());
    ASSERT_EQ(platform::DesktopEntry::command(identifier), QStringList{marker});

    QProcess first;
    startAndClearCache(first);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(program::waitUntil("QFile::exists(started)", [&] { return QFile::exists(started); }));
    QFile arguments(started);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), "--relaunched\n");
    ASSERT_TRUE(program::waitUntilEnded(first, "first")) << program::describeCopies().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(program::waitUntil("copiesOnThisBus().isEmpty()", [&] {
        return copiesOnThisBus().isEmpty();
    })) << program::describeCopies().toStdString();
    platform::DesktopEntry::remove(identifier);
}

// An entry left behind by a copy that was since deleted names a program that is gone: the relaunch starts
// this program instead, and exactly one copy runs afterwards.
TEST(ApplicationRelaunch, AnEntryWhoseProgramIsGoneFallsBackToThisProgram) {
    ASSERT_TRUE(test::KeyringFixture::start());
    program::passOnboarding();
    // Our camera on the media graph: the main window's own install check (some seconds after it shows)
    // finds it and relaunches nothing while the case presses Clear Cache, however long that takes.
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    const QString identifier = program::appName;
    platform::DesktopEntry::install(identifier, "VELMORA CAMERA",
                                    qEnvironmentVariable("HOME") + "/deleted/VelmoraCamera", QImage());
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess first;
    startAndClearCache(first);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(program::waitUntilEnded(first, "first")) << program::describeCopies().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The old copy is gone: the one that owns the name now is the new one.
    qint64 pid = 0;
    ASSERT_TRUE(program::waitUntil("pid > 0 && bus->servicePid(appName).value() == uint(pid)", [&] {
        const QList<qint64> copies = copiesOnThisBus();
        pid = copies.size() == 1 ? copies.first() : 0;
        return pid > 0 && bus->servicePid(appName).value() == uint(pid);
    })) << program::describeCopies().toStdString();
    EXPECT_TRUE(commandLine(pid).contains("--relaunched"));
    platform::DesktopEntry::remove(identifier);
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(program::waitUntil("program::ended(pid)", [&] { return program::ended(pid); }));
}
