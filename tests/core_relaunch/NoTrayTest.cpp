#include "app/shell/ShellServices.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

// With no status area, closing the main window minimises it (it stays in the task bar and the window
// list) instead of withdrawing it; the log says why, and starting the program again brings it back.
TEST(WithoutStatusArea, ClosingTheMainWindowMinimisesIt) {
    OwnDesktop desktop;
    ASSERT_TRUE(desktop.start(1366, 768));
    const QString display = desktop.display();
    TinyWindowManager wm(display);
    ASSERT_TRUE(wm.managing());

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display));
    const qint64 pid = app.processId();

    std::optional<xcb_window_t> main;
    ASSERT_TRUE(program::waitUntil(
        "main && wm.mapped(*main) && wm.state(*main) == 1 && program::atspi(\"atspi_tree.py\", "
        "{QString::number(pid)}).second.contains(\"\\\"Take photo\\\"\")",
        [&] {
            wm.pump();
            main = wm.windowOf(pid, "VELMORA CAMERA");
            // The main window's content on screen: the window of that name is no welcome window.
            return main && wm.mapped(*main) && wm.state(*main) == 1 &&
                   program::atspi("atspi_tree.py", {QString::number(pid)}).second.contains("\"Take photo\"");
        }))
        << wm.describe(pid).toStdString();
    main = wm.windowOf(pid, "VELMORA CAMERA");
    ASSERT_TRUE(main);

    wm.close(*main);
    EXPECT_TRUE(program::waitUntil("wm.state(*main) == 3", [&] {
        wm.pump();
        return wm.state(*main) == 3;
    })) << wm.describe(pid).toStdString();
    const QString log = shellservices::currentLogFilePath();
    EXPECT_TRUE(program::waitUntil(
        "f.open(QIODevice::ReadOnly) && f.readAll().contains(\"the desktop has no status area\")",
        [&] {
            wm.pump();
            QFile f(log);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("the desktop has no status area");
        }))
        << log.toStdString();

    // Started again from the desktop, the running copy's window comes back.
    QProcess again;
    program::startOn(again, display);
    EXPECT_TRUE(program::waitUntil(
        "again.state() == QProcess::NotRunning && wm.mapped(*main) && wm.state(*main) == 1",
        [&] {
            wm.pump();
            return again.state() == QProcess::NotRunning && wm.mapped(*main) && wm.state(*main) == 1;
        }))
        << wm.describe(pid).toStdString();

    program::stop(app);
}

// The same for onboarding: closing the welcome window minimises it, the program never runs on without a
// mapped or minimised window, and starting the program again brings the welcome window back to the one
// running copy.
TEST(WithoutStatusArea, ClosingTheWelcomeWindowMinimisesItAndASecondStartBringsItBack) {
    OwnDesktop desktop;
    ASSERT_TRUE(desktop.start(1366, 768, false));
    const QString display = desktop.display();
    TinyWindowManager wm(display);
    ASSERT_TRUE(wm.managing());

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display));
    const qint64 pid = app.processId();

    std::optional<xcb_window_t> welcome;
    ASSERT_TRUE(program::waitUntil(
        "welcome && wm.mapped(*welcome) && wm.state(*welcome) == 1 && the welcome window's Continue is shown",
        [&] {
            wm.pump();
            welcome = wm.windowOf(pid, "VELMORA CAMERA");
            return welcome && wm.mapped(*welcome) && wm.state(*welcome) == 1 &&
                   program::atspi("atspi_tree.py", {QString::number(pid)}).second.contains("\"Continue\"");
        }))
        << wm.describe(pid).toStdString();
    welcome = wm.windowOf(pid, "VELMORA CAMERA");
    ASSERT_TRUE(welcome);

    // Withdrawn at any look (WM_STATE gone) would be the stranded program.
    bool withdrawn = false;
    auto look = [&] {
        wm.pump();
        withdrawn = withdrawn || wm.state(*welcome) == 0;
    };
    wm.close(*welcome);
    EXPECT_TRUE(program::waitUntil("wm.state(*welcome) == 3", [&] {
        look();
        return wm.state(*welcome) == 3;
    })) << wm.describe(pid).toStdString();

    QProcess again;
    program::startOn(again, display);
    EXPECT_TRUE(program::waitUntil(
        "again.state() == QProcess::NotRunning && wm.mapped(*welcome) && wm.state(*welcome) == 1",
        [&] {
            look();
            return again.state() == QProcess::NotRunning && wm.mapped(*welcome) && wm.state(*welcome) == 1;
        }))
        << wm.describe(pid).toStdString();
    EXPECT_FALSE(withdrawn) << wm.describe(pid).toStdString();
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(program::copiesOnThisBus(), QList<qint64>{pid}) << program::describeCopies().toStdString();
    EXPECT_TRUE(program::atspi("atspi_tree.py", {QString::number(pid)}).second.contains("\"Continue\""));

    program::stop(app);
}
