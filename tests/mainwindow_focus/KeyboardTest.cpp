// Whose window gets the keys. A start is the person's request: its first window takes the keyboard as any
// program's does. While the person is in another program, nothing the application does by itself takes the
// keyboard from it, nor covers its window. A window of ours that goes with the keyboard leaves it to our
// main window, never to another program in between. Between the application's own windows a click leaves
// the keyboard where the person clicked.
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/mainwindow_focus/OpenboxDesktopFixture.h"
#include "tests/support/XKeys.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

using namespace velmora;
using namespace velmora::test;

namespace {

// What the application does by itself while the person is in another program.
enum class ByItself { pageLoad, failedPageReloads, popover, sheet, alertClosedByCode, mainWindowBecomesMain };

struct Event {
    const char* name;
    ByItself what;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << e.name;
}

class KeyboardInAnotherProgram : public OpenboxDesktopFixture, public ::testing::WithParamInterface<Event> {};

class KeyboardAmongOurWindows : public OpenboxDesktopFixture {};

class KeyboardAtStart : public OpenboxDesktopFixture {
protected:
    void TearDown() override {
        welcome.reset();
        OpenboxDesktopFixture::TearDown();
    }
    std::unique_ptr<WelcomeWindowController> welcome;
};

// A window of ours the person reached straight from the other program (the guides with a click on their
// title bar, the others picked as in the task bar), and closed there.
enum class Closed { guides, alert, popover };

struct ClosedCase {
    const char* name;
    Closed what;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyboardAfterOurWindowCloses : public OpenboxDesktopFixture,
                                     public ::testing::WithParamInterface<ClosedCase> {
protected:
    // The person clicks the window's title bar, from the other program; true once it has the keyboard.
    bool personClicksInto(QWidget* window) const {
        return clickTitleBar(window) && waitFor([&] { return active() == xid(window); });
    }
};

} // namespace

TEST_P(KeyboardInAnotherProgram, StaysThere) {
    const ByItself what = GetParam().what;
    std::optional<decltype(loadThePage())> pageServed;
    if (what == ByItself::pageLoad)
        pageServed.emplace(loadThePage());
    if (what == ByItself::failedPageReloads)
        pageServed.emplace(failThePage());

    // The person was in the main window and turned to the other program.
    MainInterfaceViewController* c = open();
    ASSERT_TRUE(personChooses(xid(c->QWidget::window())));
    MainInterfaceView* area = c->mainInterfaceView();
    ASSERT_TRUE(waitFor([&] { return area->webView && area->webView->pageView(); }, 90000));
    int loadsStarted = 0;
    int loadsEnded = 0;
    int loadsFailed = 0;
    QObject::connect(area->webView->pageView()->page(), &QWebEnginePage::loadingChanged, c,
                     [&](const QWebEngineLoadingInfo& info) {
                         loadsStarted += info.status() == QWebEngineLoadingInfo::LoadStartedStatus ? 1 : 0;
                         loadsEnded += info.status() == QWebEngineLoadingInfo::LoadStartedStatus ? 0 : 1;
                         loadsFailed += info.status() == QWebEngineLoadingInfo::LoadFailedStatus ? 1 : 0;
                     });
    if (what == ByItself::failedPageReloads) {
        ASSERT_TRUE(waitFor([&] { return loadsFailed > 0; }, 90000));
    }
    ASSERT_TRUE(personChooses(otherWindow));

    switch (what) {
    case ByItself::pageLoad: {
        const int started = loadsStarted;
        const int ended = loadsEnded;
        area->webView->reloadFromOrigin();
        ASSERT_TRUE(waitFor([&] { return loadsStarted > started && loadsEnded > ended; }, 90000));
        break;
    }
    case ByItself::failedPageReloads: {
        const int started = loadsStarted;
        const int failed = loadsFailed;
        ASSERT_TRUE(waitFor([&] { return loadsStarted > started && loadsFailed > failed; }, 90000));
        break;
    }
    case ByItself::popover:
        // As the first start's hint opens it.
        area->wearInTapped();
        ASSERT_TRUE(area->popover() && QTest::qWaitForWindowExposed(area->popover()));
        break;
    case ByItself::sheet: {
        auto* sheet = new SmallProgressViewController(c);
        sheet->setProgressText(QStringLiteral("Saving video..."));
        sheet->presentAsSheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_TRUE(keptUntilThePersonComesBack(c->QWidget::window(), sheet));
        sheet->dismiss();
        return;
    }
    case ByItself::alertClosedByCode:
        EXPECT_TRUE(whileAnAlertShows(
            [&](QWidget* alert) { return keptUntilThePersonComesBack(c->QWidget::window(), alert); }));
        return;
    case ByItself::mainWindowBecomesMain:
        c->windowDidBecomeMain();
        break;
    }
    EXPECT_TRUE(otherProgramKeepsTheKeyboardUncovered());
}

// Started beside another program that has the keyboard (the terminal it was started from), the first
// window of the start takes the keyboard as any program's does: no zero user time, no demand for attention.
TEST_F(KeyboardAtStart, TheFirstWindowTakesIt) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("versionAndBuild", shellservices::appVersionWithBuild());
    defaults.set("didPassOnboarding", true);
    defaults.set("showOnboardingForDebug", false);
    welcome = std::make_unique<WelcomeWindowController>();
    welcome->showWindow();
    ASSERT_TRUE(welcome->mainWindowController());
    QWidget* main = welcome->mainWindowController()->mainInterfaceViewController()->QWidget::window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(waitFor([&] { return active() == xid(main); })) << nameOf(active()).toStdString();
    const QList<uint32_t> userTime =
        x::cardinals(connection(), xid(main), "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
    EXPECT_FALSE(!userTime.isEmpty() && userTime.first() == 0) << "mapped with a zero user time";
    EXPECT_FALSE(states(xid(main)).contains("_NET_WM_STATE_DEMANDS_ATTENTION"));
    EXPECT_TRUE(keyboardStaysWith(xid(main)));
}

// The keyboard of a window of ours that goes is the main window's at once: the other program the person
// came from has it in no sample, so no key typed meanwhile reaches it.
TEST_P(KeyboardAfterOurWindowCloses, GoesToTheMainWindowAtOnce) {
    MainInterfaceViewController* c = open();
    QWidget* main = c->QWidget::window();
    ASSERT_TRUE(personChooses(xid(main)));
    switch (GetParam().what) {
    case Closed::guides: {
        QWidget* guides = guidesOpenedFrom(main);
        ASSERT_TRUE(guides);
        // Transient for the main window: the window manager itself hands its keyboard back there.
        EXPECT_EQ(x::cardinals(connection(), xid(guides), "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW),
                  QList<uint32_t>{xid(main)});
        ASSERT_TRUE(personChooses(otherWindow));
        ASSERT_TRUE(personClicksInto(guides));
        ASSERT_TRUE(typeKeys("Escape", guides));
        break;
    }
    case Closed::alert:
        ASSERT_TRUE(whileAnAlertShows([&](QWidget* alert) {
            if (!waitFor([&] { return active() == xid(alert); }) || !personChooses(otherWindow) ||
                !personChooses(xid(alert)))
                return ::testing::AssertionFailure() << "the person did not reach the alert";
            return ::testing::AssertionSuccess();
        }));
        break;
    case Closed::popover: {
        c->mainInterfaceView()->wearInTapped();
        QPointer<StartWearingPopoverController> popover = c->mainInterfaceView()->popover();
        ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
        ASSERT_TRUE(waitFor([&] { return active() == xid(popover); }));
        ASSERT_TRUE(personChooses(otherWindow));
        ASSERT_TRUE(personChooses(xid(popover)));
        popover->close();
        break;
    }
    }
    EXPECT_TRUE(keyboardGoesStraightTo(xid(main)));
    EXPECT_TRUE(keyboardStaysWith(xid(main)));
}

INSTANTIATE_TEST_SUITE_P(Closed, KeyboardAfterOurWindowCloses,
                         ::testing::Values(ClosedCase{"Guides", Closed::guides},
                                           ClosedCase{"Alert", Closed::alert},
                                           ClosedCase{"Popover", Closed::popover}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(ByItself, KeyboardInAnotherProgram,
                         ::testing::Values(Event{"PageLoad", ByItself::pageLoad},
                                           Event{"FailedPageReloads", ByItself::failedPageReloads},
                                           Event{"Popover", ByItself::popover},
                                           Event{"Sheet", ByItself::sheet},
                                           Event{"AlertClosedByCode", ByItself::alertClosedByCode},
                                           Event{"MainWindowBecomesMain", ByItself::mainWindowBecomesMain}),
                         [](const auto& info) { return std::string(info.param.name); });

// The guides show over the main window, with the keyboard; the person clicks the main window's title bar
// where the guides leave it free. The keyboard is the main window's, and stays there.
TEST_F(KeyboardAmongOurWindows, AClickOnTheMainWindowWhileTheGuidesShowLeavesItThere) {
    MainInterfaceViewController* c = open();
    QWidget* main = c->QWidget::window();
    QWidget* guides = guidesOpenedFrom(main);
    ASSERT_TRUE(guides);

    ASSERT_TRUE(clickTitleBar(main, guides)) << "the guides cover the main window's title bar";
    ASSERT_TRUE(waitFor([&] { return active() == xid(main); })) << nameOf(active()).toStdString();
    EXPECT_TRUE(keyboardStaysWith(xid(main)));
}

// The person starts a sign-in from the main window, the guides left open, and finishes it in the browser
// (another program). The sign-in coming back gives the keyboard to the main window, where it started, not
// to the guides.
TEST_F(KeyboardAmongOurWindows, TheSignInComingBackActivatesTheWindowItStartedFrom) {
    TestBrowser browser;
    MainInterfaceViewController* c = open();
    QWidget* main = c->QWidget::window();
    QWidget* guides = guidesOpenedFrom(main);
    ASSERT_TRUE(guides);
    ASSERT_TRUE(personChooses(xid(main)));

    // The sign-in panel, from the Collected tab, and its Google button.
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor(
        [&] {
            auto* screen = qobject_cast<ProductsView*>(menu->content());
            return screen && !screen->viewModel()->productsArray().isEmpty();
        },
        60000));
    ASSERT_TRUE(menuTakesTaps(c));
    ASSERT_TRUE(tapItem(menu->header(), "segment0"));
    ASSERT_TRUE(waitFor([&] { return c->loginView() && c->loginView()->isVisible(); }));
    LoginView* login = c->loginView();
    ASSERT_TRUE(waitFor([&] { return quickItem(login->quickView(), "googleButton") != nullptr; }));
    ASSERT_TRUE(clickItem(login->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    // The sheet that waits for the browser's answer hangs over the main window; the person goes to the
    // browser.
    ASSERT_TRUE(waitFor([&] {
        return login->progressViewController() && login->progressViewController()->isVisible() &&
               active() == xid(login->progressViewController());
    })) << nameOf(active()).toStdString();
    // Qt asks for the keyboard for a modal window once it has handled its map, which a loaded machine
    // handles late: the person turns away after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login->progressViewController()));
    ASSERT_TRUE(personChooses(otherWindow));
    EXPECT_EQ(browser.follow(), 200);
    ASSERT_TRUE(waitFor([&] { return UserSessionManager::shared().realUser(); }, 60000));
    // The guides, transient for the main window, stay over it, without the keyboard.
    EXPECT_TRUE(waitFor([&] { return active() == xid(main); })) << nameOf(active()).toStdString();
    EXPECT_TRUE(keyboardStaysWith(xid(main)));
}
