#include "app/mainwindow/window/StartWearingPopoverController.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/setup/SetupTestSupport.h"

#include <QWebEngineView>

using namespace velmora;
using namespace velmora::test;

namespace {

class GuideFromMainWindow : public MainWindowFixture {
protected:
    // The page answers a script: its renderer and the main window's web engine still run.
    static bool pageAnswers(WebView* camera) {
        if (!camera || !camera->pageView())
            return false;
        QString answer;
        static_cast<QWebEngineView*>(camera->pageView())
            ->page()
            ->runJavaScript(QStringLiteral("String(6 * 7) + document.visibilityState"),
                            [&answer](const QVariant& v) { answer = v.toString(); });
        return waitFor([&] { return !answer.isEmpty(); }) && answer == "42visible";
    }

    // The first step of the page in front, once its clip plays in the guide window.
    static bool frontClipPlays(PlatformWindowController* guide, const char* pageName) {
        QQuickItem* page = quickItem(guide->quickView(), pageName);
        if (!page)
            return false;
        return waitFor([&] {
            guide->window()->activateWindow();
            for (QQuickItem* item : findItems(page, "tutorialItem1")) {
                auto* player = item->property("player").value<QObject*>();
                if (player && player->property("playbackState").toInt() == 1 &&
                    player->property("position").toLongLong() > 300)
                    return true;
            }
            return false;
        });
    }
};

} // namespace

// The guide window opened from the main window, its clips playing beside the camera page, then closed:
// the program goes on, with the window gone and the main window and its page still at work. Twice, the
// second time from the window's own close while a page slides.
TEST_F(GuideFromMainWindow, ClosingTheGuideWindowLeavesTheMainWindowAndPageWorking) {
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    WebView* camera = area->webView;
    ASSERT_TRUE(camera);
    ASSERT_TRUE(waitFor([&] { return camera->pageView() != nullptr; }));
    ASSERT_TRUE(pageAnswers(camera));

    // The real way in: the wear-in popover's button, which asks the main window for the guides.
    area->wearInTapped();
    QPointer<StartWearingPopoverController> popover = area->popover();
    ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
    QTest::mouseClick(popover->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return PlatformWindowController::openController() != nullptr; }));
    PlatformWindowController* guide = PlatformWindowController::openController();
    QPointer<QWidget> guideWindow = guide->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guideWindow));
    ASSERT_TRUE(guide->quickView()->rootObject());

    for (const char* pageName : {"zoomPage", "gmeetPage"}) {
        SCOPED_TRACE(pageName);
        if (!guide) {
            area->showTutorial();
            guide = PlatformWindowController::openController();
            ASSERT_TRUE(guide);
            guideWindow = guide->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(guideWindow));
        }
        guide->selector()->setTutorialType(
            std::string(pageName) == "zoomPage" ? PlatformSelectorVM::zoom : PlatformSelectorVM::googleMeet);
        ASSERT_TRUE(frontClipPlays(guide, pageName));

        // Back to the chooser, so the page is still sliding out with its clips running when it closes.
        if (std::string(pageName) == "gmeetPage")
            guide->selector()->setTutorialType(PlatformSelectorVM::none);
        guideWindow->close();
        ASSERT_TRUE(waitFor([] { return PlatformWindowController::openController() == nullptr; }));
        ASSERT_TRUE(waitFor([&] { return guideWindow.isNull(); }));
        guide = nullptr;

        // The program goes on: the main window shows, the page draws and answers.
        EXPECT_TRUE(c->QWidget::window()->isVisible());
        ASSERT_TRUE(pageAnswers(camera));
        EXPECT_FALSE(c->QWidget::window()->grab().isNull());
    }
}
