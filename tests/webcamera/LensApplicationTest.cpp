#include "WebCameraFixture.h"

#include "app/webcamera/SnapLensWebObject.h"

#include <QColor>

namespace velmora::test {
namespace {

SnapLensWebObject lens(const QString& id) {
    SnapLensWebObject l;
    l.id = id;
    return l;
}

bool near(QRgb pixel, QColor expected, int tolerance = 40) {
    const QColor c = QColor::fromRgb(pixel);
    return std::abs(c.red() - expected.red()) <= tolerance &&
           std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance;
}

QImage snapshot(WebView* view) {
    std::optional<QImage> image;
    view->takeWebScreenshot([&](const QImage& i) { image = i; });
    EXPECT_TRUE(waitFor([&] { return image.has_value(); }));
    return image.value_or(QImage());
}

TEST_F(WebCameraTest, PageWearsTheChosenLookAndTheExtensionIsToldAroundEachChange) {
    startAndWaitForPage();
    EXPECT_TRUE(view->url.toString().endsWith(
        QStringLiteral("/?len_id=4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e&isArm=false")));

    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("applyLensNotification"), lens(QStringLiteral("lens-red")));
    ASSERT_TRUE(waitFor(
        [&] { return view->lastLensId == QLatin1String("lens-red") && count("enableVelmoraLook") == 1; }));
    ASSERT_TRUE(waitFor([&] { return distributed.size() == 2; }));
    EXPECT_EQ(distributed, (QStringList{"VELMORA.CAMERA.STOP-WEBRTC", "VELMORA.CAMERA.RESTART-WEBRTC"}));
    EXPECT_EQ(std::any_cast<bool>(last("enableVelmoraLook")->object), true);
    ASSERT_TRUE(waitFor([&] { return effectIsOn == true; }));

    // The curtain went up for the change; once it is down the page shows the look.
    ASSERT_TRUE(
        waitFor([&] { return !view->initialCurtainView && count("viewHitTestingStateUpdate") >= 2; }));
    const QImage look = snapshot(view);
    look.save(screenshotPath("webcamera-look.png"));
    EXPECT_TRUE(near(look.pixel(look.width() / 2, look.height() / 2), QColor(0xe0, 0x10, 0x10)));

    // The next lens: a stop again, but no second restart while the setting is off.
    ASSERT_TRUE(waitFor([&] { return !view->isApplyingLens; }, 10000));
    center.post(QStringLiteral("applyLensNotification"), lens(QStringLiteral("lens-blue")));
    ASSERT_TRUE(waitFor(
        [&] { return view->lastLensId == QLatin1String("lens-blue") && count("enableVelmoraLook") == 2; }));
    ASSERT_TRUE(waitFor([&] { return distributed.size() == 3; }));
    EXPECT_EQ(distributed.last(), QStringLiteral("VELMORA.CAMERA.STOP-WEBRTC"));
    ASSERT_TRUE(waitFor([&] { return !view->initialCurtainView; }));
    const QImage blue = snapshot(view);
    EXPECT_TRUE(near(blue.pixel(blue.width() / 2, blue.height() / 2), QColor(0x10, 0x40, 0xe0)));
    EXPECT_EQ(js("JSON.stringify(window.received)").toString(),
              QStringLiteral("[[\"changeLens\",\"lens-red\"],[\"changeLens\",\"lens-blue\"]]"));
}

} // namespace
} // namespace velmora::test
