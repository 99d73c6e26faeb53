// The main window's entry in the task bar while another window has the keyboard. Without a status area the
// task bar is the only way back to a window left behind another one: the entry stays. With one, the
// application steps back to its status item while the main window is behind; the main window the person
// is in has its entry either way.
#include "platform/appkit/StatusItem.h"
#include "tests/mainwindow_focus/OpenboxDesktopFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

enum class InFront { popover, alert, guides, anotherProgram };

struct TaskBarCase {
    const char* name;
    InFront inFront;
    bool statusArea;
};

void PrintTo(const TaskBarCase& c, std::ostream* os) {
    *os << c.name;
}

class TaskBar : public OpenboxDesktopFixture, public ::testing::WithParamInterface<TaskBarCase> {
protected:
    // The main window's entry settles as asked (the window manager takes the application's word a moment
    // later), and stays so.
    ::testing::AssertionResult entrySettles(xcb_window_t main, bool skipped) const {
        const auto skips = [&] { return states(main).contains("_NET_WM_STATE_SKIP_TASKBAR"); };
        if (waitFor([&] { return skips() == skipped; }) && !waitFor([&] { return skips() != skipped; }, 3000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the main window's states: " << states(main).join(' ').toStdString()
               << "; the active window \"" << nameOf(active()).toStdString() << "\"";
    }
};

} // namespace

TEST_P(TaskBar, TheMainWindowKeepsItsEntryWhereNoStatusItemLeadsBack) {
    const TaskBarCase row = GetParam();
    std::optional<SystemTrayHost> statusArea;
    if (row.statusArea) {
        statusArea.emplace(display(), QRect(1920 - 240, 0, 240, 32));
        ASSERT_TRUE(statusArea->owns());
    }
    ASSERT_TRUE(waitFor([&] { return platform::StatusItem::isTrayAvailable() == row.statusArea; }));
    MainInterfaceViewController* c = open();
    QWidget* main = c->QWidget::window();
    ASSERT_TRUE(personChooses(xid(main)));
    EXPECT_TRUE(entrySettles(xid(main), false));

    MainInterfaceView* area = c->mainInterfaceView();
    switch (row.inFront) {
    case InFront::popover: {
        area->wearInTapped();
        QPointer<StartWearingPopoverController> popover = area->popover();
        ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
        ASSERT_TRUE(waitFor([&] { return active() == xid(popover); }));
        EXPECT_TRUE(entrySettles(xid(main), row.statusArea));
        popover->close();
        break;
    }
    case InFront::alert:
        EXPECT_TRUE(whileAnAlertShows([&](QWidget* alert) {
            if (!waitFor([&] { return active() == xid(alert); }))
                return ::testing::AssertionFailure() << "the alert did not take the keyboard";
            return entrySettles(xid(main), row.statusArea);
        }));
        break;
    case InFront::guides: {
        PlatformWindowController::showTutorial();
        QWidget* guides = PlatformWindowController::openController()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(guides));
        ASSERT_TRUE(waitFor([&] { return active() == xid(guides); }));
        EXPECT_TRUE(entrySettles(xid(main), row.statusArea));
        guides->close();
        break;
    }
    case InFront::anotherProgram:
        ASSERT_TRUE(personChooses(otherWindow));
        EXPECT_TRUE(entrySettles(xid(main), row.statusArea));
        ASSERT_TRUE(personChooses(xid(main)));
        break;
    }
    // The main window has the keyboard again.
    ASSERT_TRUE(waitFor([&] { return active() == xid(main); })) << nameOf(active()).toStdString();
    EXPECT_TRUE(entrySettles(xid(main), false));
}

INSTANTIATE_TEST_SUITE_P(InFront, TaskBar,
                         ::testing::Values(TaskBarCase{"Popover", InFront::popover, false},
                                           TaskBarCase{"Alert", InFront::alert, false},
                                           TaskBarCase{"Guides", InFront::guides, false},
                                           TaskBarCase{"AnotherProgram", InFront::anotherProgram, false},
                                           TaskBarCase{"PopoverWithStatusArea", InFront::popover, true},
                                           TaskBarCase{"AlertWithStatusArea", InFront::alert, true},
                                           TaskBarCase{"GuidesWithStatusArea", InFront::guides, true},
                                           TaskBarCase{"AnotherProgramWithStatusArea",
                                                       InFront::anotherProgram, true}),
                         [](const auto& info) { return std::string(info.param.name); });
