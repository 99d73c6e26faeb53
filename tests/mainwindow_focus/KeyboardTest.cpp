// Whose window gets the keys. While the person is in another program, nothing the application does by
// itself takes the keyboard from it: its windows show beside that program's, wanting attention at most.
// Between the application's own windows a click leaves the keyboard where the person clicked.
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/mainwindow_focus/OpenboxDesktopFixture.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

using namespace velmora;
using namespace velmora::test;

namespace {

// What the application does by itself while the person is in another program.
enum class ByItself {
    start,
    pageLoad,
    failedPageReloads,
    popover,
    sheet,
    alertClosedByCode,
    mainWindowBecomesMain
};

struct Event {
    const char* name;
    ByItself what;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << e.name;
}

class KeyboardInAnotherProgram : public OpenboxDesktopFixture, public ::testing::WithParamInterface<Event> {
protected:
    void TearDown() override {
        welcome.reset();
        OpenboxDesktopFixture::TearDown();
    }
    std::unique_ptr<WelcomeWindowController> welcome;
};

class KeyboardAmongOurWindows : public OpenboxDesktopFixture {};

} // namespace

TEST_P(KeyboardInAnotherProgram, StaysThere) {
    const ByItself what = GetParam().what;
    std::optional<decltype(loadThePage())> pageServed;
    if (what == ByItself::pageLoad)
        pageServed.emplace(loadThePage());
    if (what == ByItself::failedPageReloads)
        pageServed.emplace(failThePage());

    MainInterfaceViewController* c = nullptr;
    if (what == ByItself::start) {
        // The person started the application and went on in the other program.
        ASSERT_TRUE(personChooses(otherWindow));
        auto& defaults = platform::UserDefaults::standard();
        defaults.set("versionAndBuild", shellservices::appVersionWithBuild());
        defaults.set("didPassOnboarding", true);
        defaults.set("showOnboardingForDebug", false);
        welcome = std::make_unique<WelcomeWindowController>();
        welcome->showWindow();
        ASSERT_TRUE(welcome->mainWindowController());
        c = welcome->mainWindowController()->mainInterfaceViewController();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c->QWidget::window()));
    } else {
        // The person was in the main window and turned to the other program.
        c = open();
        ASSERT_TRUE(personChooses(xid(c->QWidget::window())));
    }
    QWidget* main = c->QWidget::window();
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
    if (what != ByItself::start) {
        ASSERT_TRUE(personChooses(otherWindow));
    }

    switch (what) {
    case ByItself::start:
        // Shown beside the other program, and marked for the person to find.
        EXPECT_TRUE(waitFor([&] { return states(xid(main)).contains("_NET_WM_STATE_DEMANDS_ATTENTION"); }))
            << states(xid(main)).join(' ').toStdString();
        break;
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
        break;
    }
    case ByItself::alertClosedByCode:
        EXPECT_TRUE(whileAnAlertShows([&](QWidget*) { return keyboardStaysWith(otherWindow); }));
        break;
    case ByItself::mainWindowBecomesMain:
        c->windowDidBecomeMain();
        break;
    }
    EXPECT_TRUE(keyboardStaysWith(otherWindow));
}

INSTANTIATE_TEST_SUITE_P(ByItself, KeyboardInAnotherProgram,
                         ::testing::Values(Event{"Start", ByItself::start},
                                           Event{"PageLoad", ByItself::pageLoad},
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
    ASSERT_TRUE(personChooses(xid(main)));
    PlatformWindowController::showTutorial();
    QWidget* guides = PlatformWindowController::openController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guides));
    ASSERT_TRUE(waitFor([&] { return active() == xid(guides); }));

    const QMargins frame = x::frameExtents(connection(), xid(main)).value_or(QMargins());
    ASSERT_GT(frame.top(), 0);
    const QRect client = x::onRoot(connection(), xid(main));
    const QRect guidesFrame = guides->frameGeometry();
    std::optional<QPoint> free;
    for (int x = client.left() + 40; x < client.right() - 120 && !free; x += 20)
        if (const QPoint at(x, client.top() - frame.top() / 2); !guidesFrame.contains(at))
            free = at;
    ASSERT_TRUE(free) << "the guides cover the main window's title bar";
    ASSERT_TRUE(program::click(display(), *free, 1));
    ASSERT_TRUE(waitFor([&] { return active() == xid(main); })) << nameOf(active()).toStdString();
    EXPECT_TRUE(keyboardStaysWith(xid(main)));
}
