#include "app/gallery/GalleryService.h"
#include "app/mainwindow/CaptureHooks.h"
#include "app/webcamera/WebView.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/capture/CaptureBarHost.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QDir>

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
    ASSERT_TRUE(waitFor([&] { return camera && !camera->initialWebViewFrame.isNull(); }, 90000));
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("photoButton")) != nullptr; }));
    // The page's curtain blocks the bar until the first look is on.
    ASSERT_TRUE(waitFor([&] { return bar->allowsHitTesting(); }, 90000));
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
