#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

QString describe(const SystemTrayHost::Placement& p) {
    return QStringLiteral("parent %1 mapped %2 at %3,%4 %5x%6")
        .arg(p.parent)
        .arg(p.mapped)
        .arg(p.onScreen.x())
        .arg(p.onScreen.y())
        .arg(p.onScreen.width())
        .arg(p.onScreen.height());
}

} // namespace

// With a tray on the desktop the status icon docks into its panel; closing the main window hides it (no
// minimised window in the task bar) and leaves the icon in the panel, whose menu's "Open" brings the
// window back.
TEST(WithStatusArea, ClosingHidesTheMainWindowAndTheIconsMenuOpensItAgain) {
    OwnDesktop desktop;
    ASSERT_TRUE(desktop.start(1366, 768));
    const QString display = desktop.display();
    TinyWindowManager wm(display);
    ASSERT_TRUE(wm.managing());
    SystemTrayHost tray(display, QRect(1366 - 240, 0, 240, 32));
    ASSERT_TRUE(tray.owns());
    auto pump = [&] {
        wm.pump();
        tray.pump();
    };

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display));
    const qint64 pid = app.processId();

    std::optional<xcb_window_t> main;
    ASSERT_TRUE(program::waitUntil(
        "main && wm.mapped(*main) && wm.state(*main) == 1 && !tray.icons().isEmpty() && "
        "program::extentsOf(pid, {\"Take photo\"}).size() == 1",
        [&] {
            pump();
            main = wm.windowOf(pid, "VELMORA CAMERA");
            return main && wm.mapped(*main) && wm.state(*main) == 1 && !tray.icons().isEmpty() &&
                   program::extentsOf(pid, {"Take photo"}).size() == 1;
        }))
        << wm.describe(pid).toStdString();
    main = wm.windowOf(pid, "VELMORA CAMERA");
    ASSERT_TRUE(main);
    ASSERT_EQ(tray.icons().size(), 1);
    const xcb_window_t icon = tray.icons().first();
    // In the panel, where the tray put it, and shown.
    auto inPanel = [&](const SystemTrayHost::Placement& p) {
        return p.parent == tray.panel() && p.mapped && !p.onScreen.isEmpty() &&
               tray.panelGeometry().contains(p.onScreen);
    };
    SystemTrayHost::Placement docked;
    ASSERT_TRUE(program::waitUntil("inPanel(docked)", [&] {
        pump();
        docked = tray.placement(icon);
        return inPanel(docked);
    })) << describe(docked).toStdString();
    EXPECT_TRUE(program::screenshot(display, "tray-icon-docked"));

    wm.close(*main);
    EXPECT_TRUE(program::waitUntil("!wm.mapped(*main) && wm.state(*main) == 0", [&] {
        pump();
        return !wm.mapped(*main) && wm.state(*main) == 0;
    })) << wm.describe(pid).toStdString();
    EXPECT_NE(wm.state(*main), 3u) << "minimised, not hidden";
    // Hiding the program's windows leaves its icon where it was.
    SystemTrayHost::Placement after;
    EXPECT_TRUE(waitFor(
        [&] {
            pump();
            after = tray.placement(icon);
            return inPanel(after) && after.onScreen == docked.onScreen;
        },
        30000))
        << describe(after).toStdString();

    // A click on the icon opens its menu (a popup of the program's beside the icon: the accessibility bus
    // lists no popups in the program's tree); "Open", its first item, is chosen from the keyboard.
    const QPoint at = tray.placement(icon).onScreen.center();
    auto menuWindow = [&]() -> std::optional<xcb_window_t> {
        for (const x::Window& w : wm.windowsOf(pid))
            if (w.mapped && w.id != *main && (w.geometry.topLeft() - at).manhattanLength() < 80)
                return w.id;
        return std::nullopt;
    };
    ASSERT_TRUE(program::waitUntil("the icon's menu to open after a click on the icon",
                                   [&] {
                                       pump();
                                       if (menuWindow())
                                           return true;
                                       program::click(display, at, 1);
                                       return waitFor(
                                           [&] {
                                               pump();
                                               return menuWindow().has_value();
                                           },
                                           10000);
                                   }))
        << describe(tray.placement(icon)).toStdString() << " " << wm.describe(pid).toStdString();
    EXPECT_TRUE(program::screenshot(display, "tray-icon-menu"));
    auto mainShown = [&] {
        return wm.mapped(*main) && wm.state(*main) == 1 &&
               program::extentsOf(pid, {"Take photo"}).size() == 1;
    };
    // Home then Return chooses the first item whatever was selected, so a try whose keys reached the menu
    // before it took the keyboard can be made again; a menu that has gone is opened again.
    EXPECT_TRUE(program::waitUntil("\"Open\" from the menu to bring the main window back", [&] {
        pump();
        if (mainShown())
            return true;
        if (const auto menu = menuWindow()) {
            // Keys reach the menu once it holds the keyboard.
            if (!waitFor(
                    [&] {
                        pump();
                        return wm.keyboardTaken();
                    },
                    15000))
                return false;
            const QString id = QString::number(*menu);
            program::xScript(display, "x_keys.py", {"Home", id});
            program::xScript(display, "x_keys.py", {"Return", id});
        } else if (!wm.mapped(*main)) {
            program::click(display, at, 1);
        }
        // Short tries: keys that came too early are lost, and only a new try finds that out.
        return waitFor(
            [&] {
                pump();
                return mainShown();
            },
            4000);
    })) << wm.describe(pid).toStdString();
    after = tray.placement(icon);
    EXPECT_TRUE(inPanel(after)) << describe(after).toStdString();
    EXPECT_EQ(program::copiesOnThisBus(), QList<qint64>{pid}) << program::describeCopies().toStdString();

    program::stop(app);
}
