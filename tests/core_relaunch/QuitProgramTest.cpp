#include "app/core/shell/ShellServices.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

void passOnboarding() {
    platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
    standard.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    standard.set("versionAndBuild", shellservices::appVersionWithBuild());
    standard.set("didPassOnboarding", true);
    standard.set("showOnboardingForDebug", false);
    standard.synchronize();
}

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
    passOnboarding();
    auto* bus = QDBusConnection::sessionBus().interface();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    ASSERT_TRUE(waitFor([&] { return bus->isServiceRegistered(program::appName).value(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return program::mappedWindow(pid, "VELMORA CAMERA").has_value(); }, 90000));
    ASSERT_TRUE(waitFor(
        [&] {
            return program::atspi("atspi_tree.py", {QString::number(pid)})
                .second.contains("\"Quit VELMORA CAMERA\"");
        },
        90000));

    if (c.miniCameraOpen) {
        program::sendClose(program::mappedWindow(pid, "VELMORA CAMERA")->id);
        ASSERT_TRUE(waitFor([&] { return !program::mappedWindow(pid, "VELMORA CAMERA"); }, 60000));
        ASSERT_TRUE(waitFor([&] { return program::mappedWindow(pid, "Mini camera").has_value(); }, 60000));
        // Opened again from the desktop: the running copy comes back to the front.
        QProcess again;
        again.start(program::path(), {});
        ASSERT_TRUE(again.waitForFinished(60000));
        ASSERT_TRUE(waitFor([&] { return program::mappedWindow(pid, "VELMORA CAMERA").has_value(); }, 60000));
    }

    if (c.byShortcut)
        ASSERT_EQ(program::atspi("x_keys.py", {"Control_L+q"}).first, 0);
    else
        ASSERT_EQ(program::atspi("atspi_press.py", {QString::number(pid), "menu item", "Quit VELMORA CAMERA"})
                      .first,
                  0);
    EXPECT_TRUE(app.waitForFinished(60000)) << program::describeCopies().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return program::copiesOnThisBus().isEmpty(); }, 60000))
        << program::describeCopies().toStdString();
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
