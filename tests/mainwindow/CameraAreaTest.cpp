#include "app/core/rest/AmplitudeAgent.h"
#include "app/mainwindow/MiniCamWindowController.h"
#include "app/setup/PlatformWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>

using namespace velmora;
using namespace velmora::test;

namespace {

class CameraArea : public MainWindowFixture {};

} // namespace

// Hiding the application hands the page to the one-point window, which stays on screen; the restore
// click brings the main window back and the page with it.
TEST_F(CameraArea, ThePageMovesToTheMiniCameraWindowAndBack) {
    MainInterfaceViewController* c = open();
    WebView* camera = c->mainInterfaceView()->webView;
    ASSERT_TRUE(camera);
    ASSERT_TRUE(waitFor([&] { return camera->webView != nullptr; }));
    QPointer<NoScrollWebView> page = camera->webView;
    auto& app = platform::Application::shared();

    // The application delegate posts this when the application is about to hide.
    platform::NotificationCenter::defaultCenter().post("willHideMainInterface");
    app.hide();
    auto& mini = MiniCamWindowController::shared();
    EXPECT_TRUE(UserSessionManager::shared().miniCamIsVisible);
    EXPECT_TRUE(mini.window()->isVisible());
    EXPECT_FALSE(c->QWidget::window()->isVisible());
    EXPECT_EQ(mini.window()->size(), QSize(1, 1));
    EXPECT_EQ(mini.window()->geometry(),
              MiniCamWindowController::frameOnScreen(QGuiApplication::primaryScreen()->geometry()));
    EXPECT_EQ(page->parentWidget(), mini.contentViewController());
    EXPECT_TRUE(page->isVisible());
    // A second hand-over while it shows changes nothing.
    platform::NotificationCenter::defaultCenter().post("willHideMainInterface");
    EXPECT_EQ(page->parentWidget(), mini.contentViewController());

    // The restore button: one request, the main window back with the page in the camera area.
    mini.contentViewController()->restoreButton()->click();
    EXPECT_EQ(postedCount("deminiaturizeIfNeeded"), 1);
    EXPECT_TRUE(c->QWidget::window()->isVisible());
    EXPECT_FALSE(mini.window()->isVisible());
    EXPECT_FALSE(UserSessionManager::shared().miniCamIsVisible);
    EXPECT_EQ(page->parentWidget(), camera);
    EXPECT_EQ(camera->webView, page);

    // Miniaturising hands it over the same way.
    auto* window = c->QWidget::window();
    static_cast<platform::Window*>(window)->miniaturize();
    ASSERT_TRUE(waitFor([&] { return page->parentWidget() == mini.contentViewController(); }));
    c->deminiaturizeIfNeeded();
    EXPECT_EQ(page->parentWidget(), camera);
    EXPECT_FALSE(static_cast<platform::Window*>(window)->isMiniaturized());
}

// The share capsule copies the link once, confirms for three seconds and takes no press meanwhile.
TEST_F(CameraArea, TheShareButtonCopiesTheLinkOnceAndConfirms) {
    MainInterfaceViewController* c = open();
    ShareAppButtonView* share = c->mainInterfaceView()->hostButtonView();
    ASSERT_TRUE(share && share->isVisible());
    EXPECT_EQ(share->geometry().top(), 0);
    EXPECT_EQ(share->geometry().right(), c->mainInterfaceView()->width() - 1);
    QGuiApplication::clipboard()->setText("before");
    const int eventsBefore = int(analyticsEventTypes(standin).count("desktop_sharebuttonpressed"));

    ASSERT_TRUE(tapItem(share->quickWidget(), "shareCapsule"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), standin.setting("links/shareLink"));
    EXPECT_TRUE(share->wasClicked());
    screenshot(c, "main-window-share-confirmed");
    QGuiApplication::clipboard()->setText("after");
    share->buttonTapped();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "after");
    ASSERT_TRUE(waitFor([&] { return !share->wasClicked(); }, 10000));
    ASSERT_TRUE(waitFor([&] {
        return analyticsEventTypes(standin).count("desktop_sharebuttonpressed") == eventsBefore + 1;
    }));
}

// The wear-in button opens the popover above the capture bar's place; its button sends its event and the
// host's action closes it.
TEST_F(CameraArea, TheStartWearingPopoverOpensAndItsButtonLeadsOn) {
    MainInterfaceViewController* c = open();
    // The guide window itself is the guides' own test's; here it is only asked for. (Its video views end
    // badly when torn down beside the web engine: see the report.)
    int guideRequests = 0;
    MainInterfaceView::tutorialPresenter() = [&] { ++guideRequests; };
    MainInterfaceView* area = c->mainInterfaceView();
    // A press elsewhere in the application closes it.
    area->wearInTapped();
    QPointer<StartWearingPopoverController> first = area->popover();
    ASSERT_TRUE(first && QTest::qWaitForWindowExposed(first));
    QTest::mouseClick(c->sideMenu(), Qt::LeftButton, {}, QPoint(200, 400));
    ASSERT_TRUE(waitFor([&] { return first.isNull() || !first->isVisible(); }));

    area->wearInTapped();
    QPointer<StartWearingPopoverController> popover = area->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    saveScreenshot(popover, "start-wearing-popover");
    QImage whole = c->QWidget::window()->grab().toImage();
    {
        // The popover is a window of its own: draw it onto the main window's picture where it stands.
        QPainter painter(&whole);
        painter.drawImage(popover->mapToGlobal(QPoint(0, 0)) -
                              c->QWidget::window()->mapToGlobal(QPoint(0, 0)),
                          popover->grab().toImage());
    }
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    whole.save(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/main-window-start-wearing-popover.png"));

    QTest::mouseClick(popover->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return popover.isNull() || !popover->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return guideRequests == 1; }));
    ASSERT_TRUE(waitFor([&] {
        const QStringList types = analyticsEventTypes(standin);
        return types.contains("desktop_wear_in_chat_click") && types.contains("desktop_start_wearing_click");
    }));
    MainInterfaceView::tutorialPresenter() = [] { PlatformWindowController::showTutorial(); };
}

// The countdown label shows the number it is given over the page and hides again.
TEST_F(CameraArea, TheCountdownLabelShowsTheCount) {
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    EXPECT_FALSE(area->timerLabel()->isVisible());
    area->showTimerLabel(3);
    EXPECT_TRUE(area->timerLabel()->isVisible());
    EXPECT_EQ(area->timerLabel()->text(), "3");
    EXPECT_LE((area->timerLabel()->geometry().center() - area->rect().center()).manhattanLength(), 2);
    area->hideTimerLabel();
    EXPECT_FALSE(area->timerLabel()->isVisible());
}
