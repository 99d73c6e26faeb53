#include "app/core/rest/TopMenuItem.h"
#include "app/gallery/GalleryService.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/capture/CaptureBarHost.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWidget>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

// The capture bar as the main window hosts it: a signed-in user's photo, at once and after the countdown
// in the camera area's large label, lands in the gallery folder.
class CaptureInMainWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CaptureHooks::reset();
        CaptureHooks::shared().showAlert = [this](const QString& text) { alerts << text; };
        CaptureHooks::shared().showNotice = [this](const QString& text) { alerts << text; };
        QDir(GalleryService::defaultFolder()).removeRecursively();
        // The page's address carries the installation's client id, which the launch writes.
        auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        suite->set(QStringLiteral("webRtcClientId"), QStringLiteral("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e"));
        suite->synchronize();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        CaptureHooks::reset();
    }
    static int photos() {
        return int(
            QDir(GalleryService::defaultFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
    }
    QStringList alerts;

    // The contrast between the ground under a QML item of the bar (the middle of its picture's
    // luminances) and its darkest pixel, in the window's picture.
    static double contrastUnder(QWidget* window, HUDBottomView* bar, QQuickItem* item) {
        const QImage shot = window->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QPoint at = bar->quickWidget()->mapTo(window, item->mapToScene(QPointF(0, 0)).toPoint());
        const QRect box(at * ratio, QSize(qCeil(item->width() * ratio), qCeil(item->height() * ratio)));
        auto linear = [](int c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        std::vector<double> luminances;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                if (!shot.rect().contains(x, y))
                    continue;
                const QColor c = shot.pixelColor(x, y);
                luminances.push_back(0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) +
                                     0.0722 * linear(c.blue()));
            }
        if (luminances.empty())
            return 0;
        std::sort(luminances.begin(), luminances.end());
        const double ground = luminances[luminances.size() / 2], text = luminances.front();
        return (std::max(ground, text) + 0.05) / (std::min(ground, text) + 0.05);
    }
};

} // namespace

TEST_F(CaptureInMainWindow, PhotosFromTheBarLandInTheGalleryWithAndWithoutCountdown) {
    signIn();
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    HUDBottomView* bar = area->captureBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(area->hostView(), bar);
    WebView* camera = area->webView;
    ASSERT_TRUE(waitFor([&] { return camera && camera->pageHasLoaded(); }, 90000));
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("photoButton")) != nullptr; }));
    ASSERT_TRUE(firstLookIsOn(c));
    screenshot(c, QStringLiteral("main-window-capture-bar"));

    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return alerts.size() == 1; }, 30000));
    EXPECT_EQ(alerts.first(), QStringLiteral("Photo saved to gallery (on your right)"));
    EXPECT_EQ(photos(), 1);

    bar->selectTimer(3);
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return area->timerLabel()->isVisible(); }));
    EXPECT_EQ(area->timerLabel()->text(), QStringLiteral("3"));
    screenshot(c, QStringLiteral("main-window-capture-countdown"));
    ASSERT_TRUE(waitFor([&] { return alerts.size() == 2; }, 30000));
    EXPECT_FALSE(area->timerLabel()->isVisible());
    EXPECT_EQ(photos(), 2);
}

// The camera page loading again while the saving sheet is up (a reload, a reconnect) brings the window to
// the front with the sheet still in front of it: buried, it would hold every click with nothing to show.
TEST_F(CaptureInMainWindow, APageLoadBehindTheSavingSheetLeavesTheSheetInFront) {
    signIn();
    MainInterfaceViewController* c = open();
    WebView* camera = c->mainInterfaceView()->webView;
    ASSERT_TRUE(waitFor([&] { return camera && camera->pageHasLoaded(); }, 90000));
    QWidget* window = c->QWidget::window();
    ASSERT_TRUE(waitFor([&] {
        window->activateWindow();
        return QApplication::activeWindow() == window;
    }));
    platform::NotificationCenter::defaultCenter().post("toggleProgressWindowNotification", true,
                                                       {{"infoString", "Saving video..."}});
    ASSERT_TRUE(
        waitFor([&] { return c->progressViewController() && c->progressViewController()->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return stackedAbove(c->progressViewController(), window); }));

    // Read as the load starts: the window is raised in the same step.
    QObject watch;
    std::optional<bool> aboveAtStart;
    QObject::connect(camera->pageView()->page(), &QWebEnginePage::loadingChanged, &watch,
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !aboveAtStart)
                             aboveAtStart = stackedAbove(c->progressViewController(), window);
                     });
    platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection,
                                                       TopMenuItem::reloadWebView);
    ASSERT_TRUE(waitFor([&] { return aboveAtStart.has_value(); }, 60000));
    EXPECT_TRUE(*aboveAtStart);
}

// Recording turns the title bar's close button off and back on; the window stays mapped where it was, and
// its first-show work (the extension check after 8 s, the version check after 15 s) runs once.
TEST_F(CaptureInMainWindow, AVideoChangesOnlyTheCloseButton) {
    signIn();
    MainInterfaceViewController* c = open();
    MainInterfaceView* area = c->mainInterfaceView();
    HUDBottomView* bar = area->captureBar();
    ASSERT_TRUE(bar);
    auto* window = qobject_cast<platform::Window*>(c->QWidget::window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return area->webView && area->webView->pageHasLoaded(); }, 90000));
    ASSERT_TRUE(firstLookIsOn(c));
    CaptureHooks::shared().microphoneStatus = [] { return QStringLiteral("authorized"); };

    struct ShowHideCounter : QObject {
        int hides = 0;
        int shows = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            hides += e->type() == QEvent::Hide;
            shows += e->type() == QEvent::Show;
            return false;
        }
    } counter;
    window->installEventFilter(&counter);
    const QRect before = window->frameGeometry();
    EXPECT_TRUE(window->isClosable());

    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(waitFor([&] { return bar->hudState() != HUDBottomView::HUDState::normal; }, 30000));
    ASSERT_TRUE(waitFor([&] { return !window->isClosable(); }));
    screenshot(c, QStringLiteral("main-window-recording"));
    // The recording clock can be read where it stands: its ground and its darkest text at a contrast of at
    // least 4.5 to 1.
    QQuickItem* clock = barItem(bar, QStringLiteral("recordingTimeText"));
    ASSERT_TRUE(clock);
    ASSERT_TRUE(waitFor([&] { return clock->isVisible() && clock->width() > 0; }));
    EXPECT_GE(contrastUnder(window, bar, clock), 4.5);
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("videoButton")) != nullptr; }));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }, 30000));
    EXPECT_TRUE(waitFor([&] { return window->isClosable(); }));

    EXPECT_EQ(counter.hides, 0);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frameGeometry(), before);
    window->removeEventFilter(&counter);
    // The version check comes 15 s after the first show; by then the extension check has run once.
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v2/core/mobile_app_config/") >= 1; }, 120000));
    EXPECT_EQ(requestsTo("/v2/core/mobile_app_config/"), 1);
    EXPECT_EQ(postedCount("handleTopMenuSelection"), 1);
}
