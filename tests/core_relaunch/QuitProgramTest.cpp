#include "platform/appkit/DesktopEntry.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct QuitCase {
    const char* name;
    bool miniCameraOpen; // the main window was closed (the mini-camera window took the page) and reopened
    bool byShortcut;     // Ctrl+Q instead of the menu item
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QuitProgram : public ::testing::TestWithParam<QuitCase> {};

} // namespace

// Quit ends the process whatever windows are open: the menu item and Ctrl+Q.
TEST_P(QuitProgram, EndsTheProcess) {
    const QuitCase c = GetParam();
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(program::appName).value()",
                                   [&] { return bus->isServiceRegistered(program::appName).value(); }));
    ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"VELMORA CAMERA\").has_value()",
                                   [&] { return program::mappedWindow(pid, "VELMORA CAMERA").has_value(); }));
    ASSERT_TRUE(program::waitUntil("program::atspi(\"atspi_tree.py\", {QString::number(pid)}) "
                                   ".second.contains(\"\\\"Quit VELMORA CAMERA\\\"\")",
                                   [&] {
                                       return program::atspi("atspi_tree.py", {QString::number(pid)})
                                           .second.contains("\"Quit VELMORA CAMERA\"");
                                   }));

    if (c.miniCameraOpen) {
        program::sendClose(program::mappedWindow(pid, "VELMORA CAMERA")->id);
        ASSERT_TRUE(program::waitUntil("!program::mappedWindow(pid, \"VELMORA CAMERA\")",
                                       [&] { return !program::mappedWindow(pid, "VELMORA CAMERA"); }));
        ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"Mini camera\").has_value()", [&] {
            return program::mappedWindow(pid, "Mini camera").has_value();
        }));
        // Opened again from the desktop: the running copy comes back to the front.
        QProcess again;
        again.start(program::path(), {});
        ASSERT_TRUE(program::waitUntilEnded(again, "again"));
        ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"VELMORA CAMERA\").has_value()", [&] {
            return program::mappedWindow(pid, "VELMORA CAMERA").has_value();
        }));
    }

    if (c.byShortcut) {
        const auto window = program::mappedWindow(pid, "VELMORA CAMERA");
        ASSERT_TRUE(window);
        ASSERT_EQ(program::atspi("x_keys.py", {"Control_L+q", QString::number(window->id)}).first, 0);
    } else {
        ASSERT_EQ(program::atspi("atspi_press.py", {QString::number(pid), "menu item", "Quit VELMORA CAMERA"})
                      .first,
                  0);
    }
    EXPECT_TRUE(program::waitUntilEnded(app, "app")) << program::describeCopies().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(program::waitUntil("program::copiesOnThisBus().isEmpty()", [&] {
        return program::copiesOnThisBus().isEmpty();
    })) << program::describeCopies().toStdString();
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(30000);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitProgram,
                         ::testing::Values(QuitCase{"MenuItem", false, false}, QuitCase{"CtrlQ", false, true},
                                           QuitCase{"MenuItemAfterTheMiniCameraWindow", true, false},
                                           QuitCase{"CtrlQAfterTheMiniCameraWindow", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+Q on the welcome window (no menu bar, no main window yet) ends the program as the menu's Quit does.
TEST(QuitProgramFromOnboarding, CtrlQOnTheWelcomeWindowEndsTheProcess) {
    ASSERT_TRUE(KeyringFixture::start());
    program::firstStart();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    ASSERT_TRUE(program::waitUntil(
        "program::mappedWindow(pid, \"VELMORA CAMERA\").has_value() && "
        "the welcome window's Continue is shown",
        [&] {
            return program::mappedWindow(pid, "VELMORA CAMERA").has_value() &&
                   program::atspi("atspi_tree.py", {QString::number(pid)}).second.contains("\"Continue\"");
        }));
    const auto window = program::mappedWindow(pid, "VELMORA CAMERA");
    ASSERT_TRUE(window);
    ASSERT_EQ(program::atspi("x_keys.py", {"Control_L+q", QString::number(window->id)}).first, 0);
    EXPECT_TRUE(program::waitUntilEnded(app, "app")) << program::describeCopies().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished(30000);
    }
}

// "Install Camera" installs the extension and relaunches the program: the old copy ends for good and
// exactly one copy runs afterwards, which Quit ends in turn.
TEST(ApplicationRelaunch, AfterAnInstallExactlyOneCopyRuns) {
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program::path(), {});
    ASSERT_TRUE(first.waitForStarted());
    const qint64 oldPid = first.processId();
    ASSERT_TRUE(program::waitUntil("bus->isServiceRegistered(program::appName).value()",
                                   [&] { return bus->isServiceRegistered(program::appName).value(); }));
    // The main window's own install check (some seconds after it shows) may start the same install first.
    ASSERT_TRUE(program::waitUntil(
        "first.state() == QProcess::NotRunning || program::atspi(\"atspi_press.py\", "
        "{QString::number(oldPid), \"menu item\", \"Install Camera\"}) .first == 0",
        [&] {
            return first.state() == QProcess::NotRunning ||
                   program::atspi("atspi_press.py", {QString::number(oldPid), "menu item", "Install Camera"})
                           .first == 0;
        }));
    ASSERT_TRUE(program::waitUntilEnded(first, "first")) << program::describeCopies().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(program::waitUntil("program::copiesOnThisBus().size() == 1", [&] {
        return program::copiesOnThisBus().size() == 1;
    })) << program::describeCopies().toStdString();
    const qint64 pid = program::copiesOnThisBus().first();
    EXPECT_TRUE(program::commandLine(pid).contains("--relaunched"));
    // The install put the program into the desktop's list; the relaunch started the copy that entry names.
    EXPECT_EQ(platform::DesktopEntry::command(program::appName), QStringList{program::path()});
    ASSERT_TRUE(program::waitUntil("uint(pid) == bus->servicePid(program::appName).value()",
                                   [&] { return uint(pid) == bus->servicePid(program::appName).value(); }));
    ASSERT_TRUE(program::waitUntil("program::mappedWindow(pid, \"VELMORA CAMERA\").has_value()",
                                   [&] { return program::mappedWindow(pid, "VELMORA CAMERA").has_value(); }));
    EXPECT_EQ(program::copiesOnThisBus(), QList<qint64>{pid}) << program::describeCopies().toStdString();

    ASSERT_TRUE(program::waitUntil("program::atspi(\"atspi_press.py\", {QString::number(pid), \"menu item\", "
                                   "\"Quit VELMORA CAMERA\"}) .first == 0",
                                   [&] {
                                       return program::atspi(
                                                  "atspi_press.py",
                                                  {QString::number(pid), "menu item", "Quit VELMORA CAMERA"})
                                                  .first == 0;
                                   }));
    EXPECT_TRUE(program::waitUntil("program::copiesOnThisBus().isEmpty()", [&] {
        return program::copiesOnThisBus().isEmpty();
    })) << program::describeCopies().toStdString();
    // The installed extension started as the user's service; it is not under test here.
    const QString installed = qEnvironmentVariable("XDG_DATA_HOME");
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString exe = QFileInfo("/proc/" + entry + "/exe").canonicalFilePath();
        if (!installed.isEmpty() && exe.startsWith(installed))
            ::kill(pid_t(entry.toLongLong()), SIGTERM);
    }
    if (!program::ended(pid))
        ::kill(pid_t(pid), SIGKILL);
    // The other tests of this program start without an installed extension.
    QDir(installed + "/VELMORA/SystemExtensions").removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/com.velmoracamera.Extension.desktop");
    platform::DesktopEntry::remove(program::appName);
}
