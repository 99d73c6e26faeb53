#include "app/core/rest/AmplitudeAgent.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/PhotoCapture.h"
#include "app/mainwindow/capture/VideoCapture.h"
#include "app/mainwindow/window/MiniCamWindowController.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/Application.h"
#include "platform/avfoundation/CaptureAuthorization.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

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
    ASSERT_TRUE(waitFor([&] { return camera->pageView() != nullptr; }));
    QPointer<NoScrollWebView> page = camera->pageView();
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
    EXPECT_EQ(camera->pageView(), page);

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
    // The preview plays its clip: its player reaches playing and a frame is shown. How many frames follow
    // in a while is the machine's load, not the popover's.
    ASSERT_TRUE(QFile::exists(":/app/CallPopover.mp4"));
    LoopedVideoPlayerView* video = popover->videoView();
    ASSERT_TRUE(video && video->playerLayer() && video->queuePlayer());
    // The clip is a call whose camera tile, at the bottom right, comes to wear the look (its garment in
    // the look's gold).
    QImage lastFrame;
    bool lookWorn = false;
    auto take = [&](const QImage& image) {
        if (image.isNull())
            return;
        lastFrame = image;
        const QColor garment = image.pixelColor(int(image.width() * 0.74), int(image.height() * 0.7));
        lookWorn = lookWorn || (qAbs(garment.red() - 0xC9) < 40 && qAbs(garment.green() - 0xA2) < 40 &&
                                qAbs(garment.blue() - 0x27) < 40);
    };
    QVideoSink* sink = video->playerLayer()->videoSink();
    const auto frames = QObject::connect(sink, &QVideoSink::videoFrameChanged, video,
                                         [&](const QVideoFrame& frame) { take(frame.toImage()); });
    take(sink->videoFrame().toImage());
    ASSERT_TRUE(waitFor(
        [&] { return video->queuePlayer()->playbackState() == QMediaPlayer::PlayingState && lookWorn; },
        120000));
    QObject::disconnect(frames);
    EXPECT_EQ(lastFrame.width() * 9, lastFrame.height() * 16);
    // The video is painted with the popover, so its grab shows the clip as the person sees it.
    const QImage shown = popover->grab().toImage();
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    shown.save(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/start-wearing-popover.png"));
    QImage whole = c->QWidget::window()->grab().toImage();
    {
        // The popover is a window of its own: draw it onto the main window's picture where it stands.
        QPainter painter(&whole);
        painter.drawImage(
            popover->mapToGlobal(QPoint(0, 0)) - c->QWidget::window()->mapToGlobal(QPoint(0, 0)), shown);
    }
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

// Enter and Return press the popover's focused button, as Space does: the guides are asked for.
TEST_F(CameraArea, EnterOnThePopoverOpensTheGuides) {
    MainInterfaceViewController* c = open();
    int guideRequests = 0;
    MainInterfaceView::tutorialPresenter() = [&] { ++guideRequests; };
    const auto restore = qScopeGuard(
        [] { MainInterfaceView::tutorialPresenter() = [] { PlatformWindowController::showTutorial(); }; });
    MainInterfaceView* area = c->mainInterfaceView();
    int asked = 0;
    for (const char* key : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(key);
        area->wearInTapped();
        QPointer<StartWearingPopoverController> popover = area->popover();
        ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
        ASSERT_TRUE(waitFor([&] { return popover->startButton()->hasFocus(); }));
        ++asked;
        EXPECT_TRUE(typeKeysUntil(key, popover, [&] { return guideRequests == asked; }));
        EXPECT_TRUE(waitFor([&] { return popover.isNull() || !popover->isVisible(); }));
    }
}

// A first-start popover shown while the camera page cannot load has the keyboard: each reload of the page
// brings the main window to the front, and Enter and Escape typed then, to whichever window the display
// gives the keys, still go to the popover. Closed, it gives the keyboard back to the main window.
TEST_F(CameraArea, ThePopoverHasTheKeyboardWhileThePageFailsToLoad) {
    const auto failing = failThePage();
    MainInterfaceViewController* c = open();
    int guideRequests = 0;
    MainInterfaceView::tutorialPresenter() = [&] { ++guideRequests; };
    const auto restore = qScopeGuard(
        [] { MainInterfaceView::tutorialPresenter() = [] { PlatformWindowController::showTutorial(); }; });
    MainInterfaceView* area = c->mainInterfaceView();
    ASSERT_TRUE(waitFor([&] { return area->webView && area->webView->pageView(); }));
    int loadsStarted = 0;
    int loadsFailed = 0;
    QWebEnginePage* page = area->webView->pageView()->page();
    QObject::connect(page, &QWebEnginePage::loadStarted, c, [&] { ++loadsStarted; });
    QObject::connect(page, &QWebEnginePage::loadingChanged, c, [&](const QWebEngineLoadingInfo& info) {
        loadsFailed += info.status() == QWebEngineLoadingInfo::LoadFailedStatus ? 1 : 0;
    });
    ASSERT_TRUE(waitFor([&] { return loadsFailed > 0; }, 90000));
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        area->wearInTapped();
        QPointer<StartWearingPopoverController> popover = area->popover();
        ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
        ASSERT_TRUE(waitFor([&] { return popover->isActiveWindow(); }));
        // A reload of the failing page starts while it shows.
        const int before = loadsStarted;
        ASSERT_TRUE(waitFor([&] { return loadsStarted > before; }, 90000));
        ASSERT_TRUE(typeKeysToTheFocus(QString::fromLatin1(key)));
        if (QString(key) == "Return") {
            EXPECT_TRUE(waitFor([&] { return guideRequests == 1; }, 20000))
                << "the active window: "
                << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->objectName())
                                                 : "none");
        }
        EXPECT_TRUE(waitFor([&] { return popover.isNull() || !popover->isVisible(); }, 20000))
            << "the active window: "
            << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->objectName())
                                             : "none");
        if (popover)
            popover->close();
    }
    EXPECT_EQ(guideRequests, 1);
    // Gone, it handed the keyboard back to the main window.
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == c->QWidget::window(); }))
        << "the active window: "
        << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->objectName()) : "none");
}

// While the camera page fails to load (its renderer alive), each press on the capture bar is answered,
// whether the page's curtain is up or not: Record video and Take photo with the refusal that a dead page
// gets, WEAR IN with the popover. Enter there opens the guides, which stay above the main window while the
// page goes on reloading (each reload brings the application to the front).
TEST_F(CameraArea, WhileThePageFailsToLoadEveryPressIsAnsweredAndTheGuidesStayInFront) {
    const auto failing = failThePage();
    const auto noGuides = qScopeGuard([] {
        // Closed, the guides are let go of on the loop's next turn: a case that ends first leaks them.
        if (PlatformWindowController* guides = PlatformWindowController::openController()) {
            guides->window()->close();
            waitFor([] { return PlatformWindowController::openController() == nullptr; });
        }
    });
    signIn();
    MainInterfaceViewController* c = open();
    QWidget* main = c->QWidget::window();
    MainInterfaceView* area = c->mainInterfaceView();
    HUDBottomView* bar = area->captureBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitFor([&] { return area->webView && area->webView->pageView(); }));
    int loadsStarted = 0;
    int loadsFailed = 0;
    QWebEnginePage* page = area->webView->pageView()->page();
    QObject::connect(page, &QWebEnginePage::loadStarted, c, [&] { ++loadsStarted; });
    QObject::connect(page, &QWebEnginePage::loadingChanged, c, [&](const QWebEngineLoadingInfo& info) {
        loadsFailed += info.status() == QWebEngineLoadingInfo::LoadFailedStatus ? 1 : 0;
    });
    ASSERT_TRUE(waitFor([&] { return loadsFailed > 0; }, 90000));
    ASSERT_TRUE(waitFor([&] { return visualItem(bar->quickWidget(), "videoButton") != nullptr; }));

    // The alerts as they come up, read and put away with their button.
    QStringList alerts;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        alerts << box->text();
        box->buttons().first()->click();
    });
    watcher.start(100);
    struct Press {
        const char* button;
        QString refusal; // empty: the popover opens
    };
    const Press presses[] = {{"videoButton", VideoCapture::notDrawingText},
                             {"photoButton", PhotoCapture::notDrawingText},
                             {"wearInButton", QString()}};
    for (const Press& press : presses) {
        SCOPED_TRACE(press.button);
        // The curtain over the failing page is up, as it is most of the time, and the bar takes no other tap.
        ASSERT_TRUE(waitFor([&] { return !bar->allowsHitTesting(); }, 90000));
        const qsizetype before = alerts.size();
        ASSERT_TRUE(tapItem(bar->quickWidget(), press.button));
        if (press.refusal.isEmpty()) {
            EXPECT_TRUE(waitFor([&] { return area->popover() && area->popover()->isVisible(); }, 20000));
        } else {
            EXPECT_TRUE(waitFor([&] { return alerts.size() > before; }, 20000));
            EXPECT_EQ(alerts.value(before), press.refusal);
            EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
        }
    }
    watcher.stop();
    // The popover again, as the first-start hint opens it.
    area->wearInTapped();
    QPointer<StartWearingPopoverController> popover = area->popover();
    ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
    ASSERT_TRUE(typeKeysUntil("Return", popover, [] {
        PlatformWindowController* guides = PlatformWindowController::openController();
        return guides && guides->window()->isVisible();
    }));
    QWidget* guides = PlatformWindowController::openController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guides));
    // A reload of the page starts while the guides show: they are still above.
    const int before = loadsStarted;
    ASSERT_TRUE(waitFor([&] { return loadsStarted > before; }, 90000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stackedAbove(guides, main));
}

// With no room above the capture bar (the window's top beyond the screen's), the popover opens inside the
// screen's free area, and follows the window back to its place above the bar.
TEST_F(CameraArea, WithNoRoomAboveTheBarThePopoverStaysOnTheScreen) {
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    auto* window = static_cast<platform::Window*>(c->QWidget::window());
    QWidget* bar = area->hostView();
    ASSERT_TRUE(bar);
    const QPoint home = window->pos();
    const QRect free = window->screen()->availableGeometry();
    const int barTop = bar->mapToGlobal(QPoint(0, 0)).y();
    window->move(home.x(), home.y() - (barTop - free.top()) + 100);
    ASSERT_TRUE(waitFor([&] { return bar->mapToGlobal(QPoint(0, 0)).y() - free.top() < 200; }));
    area->wearInTapped();
    QPointer<StartWearingPopoverController> popover = area->popover();
    ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(waitFor([&] { return popover && free.contains(popover->frameGeometry()); }))
        << ::testing::PrintToString(popover ? popover->frameGeometry() : QRect()) << " is not inside "
        << ::testing::PrintToString(free);
    EXPECT_FALSE(popover->frameGeometry().intersects(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())))
        << "it opened below the bar, where there is room";
    saveScreenshot(popover, QStringLiteral("start-wearing-popover-below-the-bar"));
    window->move(home);
    EXPECT_TRUE(waitFor(
        [&] { return popover && popover->frameGeometry().bottom() < bar->mapToGlobal(QPoint(0, 0)).y(); }));
}

// The popover belongs to the main window: Escape closes it, it keeps its place above the capture bar while
// the window moves or changes size, and it goes when the window is minimised or hidden.
TEST_F(CameraArea, TheStartWearingPopoverFollowsTheMainWindow) {
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    auto* window = static_cast<platform::Window*>(c->QWidget::window());
    QWidget* bar = area->hostView();
    ASSERT_TRUE(bar);
    auto showPopover = [&] {
        area->wearInTapped();
        QPointer<StartWearingPopoverController> popover = area->popover();
        EXPECT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
        return popover;
    };
    auto gone = [](const QPointer<StartWearingPopoverController>& popover) {
        return waitFor([&] { return popover.isNull() || !popover->isVisible(); });
    };
    // Above the bar, 20 points clear of it, its middle 130 points left of the bar's right end.
    auto atTheBar = [&](const QPointer<StartWearingPopoverController>& popover) {
        return waitFor([&] {
            const QPoint mark = bar->mapToGlobal(QPoint(bar->width() - 130, 0));
            return popover && popover->pos() ==
                                  QPoint(mark.x() - popover->width() / 2, mark.y() - popover->height() - 20);
        });
    };

    QPointer<StartWearingPopoverController> popover = showPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(typeKeysUntil("Escape", popover, [&] { return popover.isNull() || !popover->isVisible(); }));

    popover = showPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(atTheBar(popover));
    const QPoint before = popover->pos();
    window->move(window->pos() + QPoint(40, 30));
    ASSERT_TRUE(waitFor([&] { return popover && popover->pos() == before + QPoint(40, 30); }))
        << (popover ? popover->pos().x() : -1) << "," << (popover ? popover->pos().y() : -1);
    window->resize(window->size() - QSize(120, 60));
    ASSERT_TRUE(atTheBar(popover));
    EXPECT_NE(popover->pos(), before + QPoint(40, 30));
    window->miniaturize();
    EXPECT_TRUE(gone(popover));
    window->deminiaturize();

    popover = showPopover();
    ASSERT_TRUE(popover);
    window->hide();
    EXPECT_TRUE(gone(popover));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

// Without a camera the page is never added and the user is told why, with the way to the privacy
// settings; a camera area made after that (access now denied) says so at once.
TEST_F(CameraArea, WithoutACameraThereIsNoPageAndTheUserIsToldWhy) {
    using platform::CaptureAuthorization;
    using platform::CaptureMediaType;
    CaptureAuthorization::setProbe([](CaptureMediaType) { return false; });
    CaptureAuthorization::reset();
    platform::AppConfig::shared().setValue(platform::config::privacyCameraSettings,
                                           "settings://privacy/camera");
    std::vector<std::pair<QString, QString>> alerts;
    CaptureHooks::shared().showPermissionAlert = [&](const QString& message, const QString& address) {
        alerts.emplace_back(message, address);
    };
    struct Restore {
        ~Restore() {
            CaptureAuthorization::setProbe({});
            CaptureAuthorization::reset();
            CaptureHooks::reset();
        }
    } restore;

    MainInterfaceViewController* c = open();
    ASSERT_TRUE(waitFor([&] { return alerts.size() == 1; }, 30000));
    EXPECT_EQ(alerts[0].first, "Camera access denied. Turn on camera in system Settings.");
    EXPECT_EQ(alerts[0].second, "settings://privacy/camera");
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::video),
              platform::CaptureAuthorizationStatus::denied);
    MainInterfaceView* area = c->mainInterfaceView();
    EXPECT_FALSE(area->webView);
    // What needs the page does nothing without it.
    area->turnEffectOn();
    platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection,
                                                       TopMenuItem::reloadWebView);
    EXPECT_FALSE(area->webView);
    screenshot(c, "main-window-without-camera");

    MainInterfaceView second;
    ASSERT_TRUE(waitFor([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts[1].first, alerts[0].first);
    EXPECT_FALSE(second.webView);
}

// The page fades in and reports its size once it shows.
TEST_F(CameraArea, ThePageFadesIn) {
    DefaultLoggerService::shared().registerLoggers();
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    ASSERT_TRUE(area->webView);
    QPointer<QWidget> curtain = area->findChild<QWidget*>("webViewCurtain");
    ASSERT_TRUE(curtain);
    EXPECT_EQ(curtain->geometry(), area->webView->geometry());
    ASSERT_TRUE(waitFor([&] { return curtain.isNull(); }, 20000));
    const QString frame = QStringLiteral("(%1.0, %2.0, %3.0, %4.0)")
                              .arg(area->webView->x())
                              .arg(area->webView->y())
                              .arg(area->webView->width())
                              .arg(area->webView->height());
    EXPECT_TRUE(
        logFilesText().contains(QString::fromUtf8("\xF0\x9F\x96\xBC\xEF\xB8\x8F web view size: ") + frame))
        << frame.toStdString();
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

// The main window's log tells when it comes into view and goes out of it, and its size after a resize.
TEST_F(CameraArea, TheWindowLogsItsVisibilityAndItsSizeAfterAResize) {
    DefaultLoggerService::shared().registerLoggers();
    MainInterfaceViewController* c = open();
    auto* window = static_cast<platform::Window*>(c->QWidget::window());
    const QString visible = QString::fromUtf8("\xF0\x9F\xA7\xBF window is completely visible");
    const QString occluded = QString::fromUtf8("\xF0\x9F\xA7\xBF window at least partially occluded");
    ASSERT_TRUE(waitFor([&] { return logFilesText().count(visible) >= 1; }));
    const int visibleBefore = int(logFilesText().count(visible));
    const int occludedBefore = int(logFilesText().count(occluded));

    platform::NotificationCenter::defaultCenter().post("willHideMainInterface");
    platform::Application::shared().hide();
    auto windowLines = [&] {
        QStringList lines = logFilesText().split('\n');
        return lines.filter(QString::fromUtf8("\xF0\x9F\xA7\xBF")).join('\n').toStdString();
    };
    ASSERT_TRUE(waitFor([&] { return logFilesText().count(occluded) == occludedBefore + 1; }))
        << windowLines();
    MiniCamWindowController::shared().contentViewController()->restoreButton()->click();
    ASSERT_TRUE(waitFor([&] { return logFilesText().count(visible) == visibleBefore + 1; })) << windowLines();

    // The window is not resizable by the user; a resize by the program ends the same way.
    window->setResizable(true);
    window->resize(window->width() - 40, window->height() - 20);
    const QRect frame = window->frameGeometry();
    const QString sizeLine =
        QString::fromUtf8("\xF0\x9F\xAA\x9F size: ") + QStringLiteral("(%1.0, %2.0, %3.0, %4.0)")
                                                           .arg(frame.x())
                                                           .arg(frame.y())
                                                           .arg(frame.width())
                                                           .arg(frame.height());
    EXPECT_TRUE(waitFor([&] { return logFilesText().contains(sizeLine); })) << sizeLine.toStdString();
    window->resize(window->width() + 40, window->height() + 20);
    window->setResizable(false);
}
