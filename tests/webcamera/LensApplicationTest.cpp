#include "WebCameraFixture.h"

#include "app/shared/SnapLensWebObject.h"
#include "app/shared/StoreProductModel.h"

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QPaintEvent>
#include <algorithm>
#include <vector>

namespace velmora::test {
namespace {

SnapLensWebObject lens(const QString& id) {
    SnapLensWebObject l;
    l.id = id;
    return l;
}

StoreProductModel storeItem(qint64 id, std::optional<QString> lensId) {
    StoreProductModel item;
    item.id = id;
    if (lensId) {
        item.product.config = ProductModelConfig{};
        item.product.config->lens_id = lensId;
    }
    return item;
}

bool near(QRgb pixel, QColor expected, int tolerance = 40) {
    const QColor c = QColor::fromRgb(pixel);
    return std::abs(c.red() - expected.red()) <= tolerance &&
           std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance;
}

// What a widget is asked to repaint, one bounding rectangle per paint.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRect> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
        return false;
    }
};

QImage snapshot(WebView* view) {
    std::optional<QImage> image;
    view->takeWebScreenshot([&](const QImage& i) { image = i; });
    EXPECT_TRUE(waitFor([&] { return image.has_value(); }, 90000));
    return image.value_or(QImage());
}

TEST_F(WebCameraTest, PageWearsTheChosenLookAndTheExtensionIsToldAroundEachChange) {
    startAndWaitForPage();
    // The curtain, as the page-load curtain or a reload shows it. The load's own curtain goes first (at its
    // time limit, no look being worn): a curtain asked for while one fades out is not shown again.
    ASSERT_TRUE(waitFor([&] { return !view->curtainView(); }, pageTimeoutMs));
    view->showProgressLens();
    ASSERT_TRUE(waitFor(
        [&] { return view->curtainView() && view->curtainView()->property("opacity").toDouble() >= 0.999; },
        pageTimeoutMs));
    EXPECT_NE(view->progressView(), nullptr);
    window->grab().save(screenshotPath("webcamera-curtain.png"));
    // Over the page, white all through.
    const QImage covered = view->grab().toImage();
    const QPoint corner = view->curtainView()->geometry().topLeft() + QPoint(5, 5);
    EXPECT_TRUE(near(covered.pixel(corner), Qt::white, 8));

    // Shown, the curtain stands still: a frame of the loading animation repaints the animation's square, not
    // the whole curtain over the page (on a display without a GPU that held the main thread at every frame).
    // Something else may repaint the window now and then, so not every frame is held to it.
    auto* image = qobject_cast<QLabel*>(view->progressView());
    ASSERT_TRUE(image && image->movie());
    PaintWatch curtainPaints(view->curtainView()), imagePaints(image);
    ASSERT_TRUE(waitFor([&] { return imagePaints.painted.size() >= 1; }, pageTimeoutMs));
    curtainPaints.painted.clear();
    imagePaints.painted.clear();
    ASSERT_TRUE(waitFor([&] { return imagePaints.painted.size() >= 8; }, pageTimeoutMs));
    const auto whole =
        std::count_if(curtainPaints.painted.begin(), curtainPaints.painted.end(),
                      [&](const QRect& painted) { return !image->geometry().contains(painted); });
    EXPECT_LT(whole, 4) << whole << " of " << imagePaints.painted.size()
                        << " frames of the animation repainted the whole curtain";
    EXPECT_EQ(view->pageUrl().toString(),
              standin.page() + "?len_id=4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e&isArm=false");
    EXPECT_EQ(js("window.velmoraStandin.clientId").toString(),
              QStringLiteral("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e"));
    listenToWindowEvents();

    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("applyLensNotification"), lens(QStringLiteral("lens-crimson")));
    ASSERT_TRUE(waitFor(
        [&] { return view->lensId() == QLatin1String("lens-crimson") && count("enableVelmoraLook") == 1; }));
    ASSERT_TRUE(waitFor([&] { return distributed.size() == 2; }, pageTimeoutMs));
    EXPECT_EQ(distributed, (QStringList{"VELMORA.CAMERA.STOP-WEBRTC", "VELMORA.CAMERA.RESTART-WEBRTC"}));
    EXPECT_EQ(std::any_cast<bool>(last("enableVelmoraLook")->object), true);
    ASSERT_TRUE(waitFor([&] { return effectIsOn == true; }, pageTimeoutMs));

    // The curtain went up for the change; once it is down the page shows the look.
    ASSERT_TRUE(waitFor([&] { return !view->curtainView() && count("viewHitTestingStateUpdate") >= 2; },
                        pageTimeoutMs));
    const QImage look = snapshot(view);
    window->grab().save(screenshotPath("webcamera-look.png"));
    EXPECT_TRUE(near(look.pixel(look.width() / 2, look.height() / 2), QColor(220, 20, 20)));

    // The next lens: a stop again, but no second restart while the setting is off.
    ASSERT_TRUE(waitFor([&] { return !view->applyingLens(); }, pageTimeoutMs));
    center.post(QStringLiteral("applyLensNotification"), lens(QStringLiteral("lens-cobalt")));
    ASSERT_TRUE(waitFor(
        [&] { return view->lensId() == QLatin1String("lens-cobalt") && count("enableVelmoraLook") == 2; },
        pageTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return distributed.size() == 3; }, pageTimeoutMs));
    EXPECT_EQ(distributed.last(), QStringLiteral("VELMORA.CAMERA.STOP-WEBRTC"));
    ASSERT_TRUE(waitFor([&] { return !view->curtainView(); }, pageTimeoutMs));
    const QImage blue = snapshot(view);
    EXPECT_TRUE(near(blue.pixel(blue.width() / 2, blue.height() / 2), QColor(20, 60, 220)));
    EXPECT_EQ(seenEvents(),
              QStringLiteral("[[\"changeLens\",\"lens-crimson\"],[\"changeLens\",\"lens-cobalt\"]]"));
}

struct RestartRow {
    bool sonoma;
    bool cameraPresent;
    QStringList distributed;
    const char* event;
};

void PrintTo(const RestartRow& row, std::ostream* out) {
    *out << (row.sonoma ? "every lens" : "first lens")
         << (row.cameraPresent ? ", camera present" : ", no camera");
}

class WebCameraRestartTest : public WebCameraTest, public ::testing::WithParamInterface<RestartRow> {};

TEST_P(WebCameraRestartTest, StoreItemsAreWornAndTheRestartFollowsTheSetting) {
    const RestartRow row = GetParam();
    platform::AppConfig::shared().setValue(platform::config::webcameraSonomaBehaviour,
                                           row.sonoma ? "true" : "false");
    extensionActive = row.cameraPresent;
    startAndWaitForPage();
    listenToWindowEvents();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("prepareToApplyLensNotification", storeItem(7, "lens-crimson"));
    ASSERT_TRUE(waitFor([&] { return count("enableVelmoraLook") == 1; }, pageTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return !view->applyingLens(); }, pageTimeoutMs));
    center.post("prepareToApplyLensNotification", storeItem(8, "lens-meadow"));
    ASSERT_TRUE(waitFor([&] { return count("enableVelmoraLook") == 2; }, pageTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return distributed.size() >= row.distributed.size(); }, pageTimeoutMs));
    EXPECT_EQ(distributed, row.distributed);
    EXPECT_EQ(seenEvents(),
              QStringLiteral("[[\"%1\",\"lens-crimson\"],[\"%1\",\"lens-meadow\"]]").arg(row.event));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("lastSelectedLens"),
              QStringLiteral("lens-meadow"));
    EXPECT_EQ(analytics,
              (QStringList{"lensId=lens-crimson", "product=7", "desktop_ARchoosed", "desktop_ARtimeSpend",
                           "lensId=lens-meadow", "product=8", "desktop_ARchoosed"}));
}

const QString stop = "VELMORA.CAMERA.STOP-WEBRTC";
const QString restart = "VELMORA.CAMERA.RESTART-WEBRTC";
INSTANTIATE_TEST_SUITE_P(
    Rows, WebCameraRestartTest,
    ::testing::Values(RestartRow{false, true, {stop, restart, stop}, "changeLens"},
                      RestartRow{true, true, {stop, restart, stop, restart}, "changeLensForSonoma"},
                      RestartRow{false, false, {stop, stop}, "changeLens"}));

// The extension ends (a crash) and its user service starts it again while the page wears its look: the new
// copy has no session and the page reports no new look, so the view asks it as at the first look, every
// time. Before the page has reported a look there is nothing to ask for; the first look asks.
TEST_F(WebCameraTest, AnExtensionThatStartsAgainUnderTheLookIsAskedForIt) {
    auto startedAgain = [&] {
        extensionCenter->releaseOwnName();
        ASSERT_TRUE(
            extensionCenter->setOwnProgram(platform::DistributedNotificationCenter::Program::Extension));
    };
    startAndWaitForPage();
    ASSERT_NO_FATAL_FAILURE(startedAgain());
    // The camera is not there when the page reports the look: nothing is asked then.
    extensionActive = false;
    platform::NotificationCenter::defaultCenter().post("applyLensNotification", lens("lens-meadow"));
    ASSERT_TRUE(waitFor([&] { return count("enableVelmoraLook") == 1; }, pageTimeoutMs));
    EXPECT_EQ(distributed, QStringList{stop});
    extensionActive = true;
    for (int start = 1; start <= 3; ++start) {
        ASSERT_NO_FATAL_FAILURE(startedAgain());
        ASSERT_TRUE(waitFor([&] { return distributed.count(restart) == start; }, pageTimeoutMs))
            << "start " << start << ": " << distributed.join(", ").toStdString();
    }
    EXPECT_EQ(distributed, (QStringList{stop, restart, restart, restart}));
}

// A copy that keeps ending: the first new copy is asked at once, the copies of a quick burst after it are
// asked once together, no sooner than the pace allows, and the log notes that the extension keeps ending.
TEST_F(WebCameraTest, AnExtensionThatKeepsEndingIsAskedAtAPaceAndNoted) {
    const QString asking = QStringLiteral("📷 the camera extension started: asking it for the look");
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> asks;
    auto& h = WebCameraHooks::shared();
    h.log = [&, earlier = h.log](WebCameraHooks::LogStatus status, const QObject* o, int line, const char* fn,
                                 const QString& message) {
        if (message == asking)
            asks.push_back(clock.elapsed());
        earlier(status, o, line, fn, message);
    };
    auto startedAgain = [&] {
        extensionCenter->releaseOwnName();
        ASSERT_TRUE(
            extensionCenter->setOwnProgram(platform::DistributedNotificationCenter::Program::Extension));
    };
    startAndWaitForPage();
    platform::NotificationCenter::defaultCenter().post("applyLensNotification", lens("lens-meadow"));
    ASSERT_TRUE(waitFor([&] { return distributed.count(restart) == 1; }, pageTimeoutMs));
    for (int start = 0; start < 4; ++start)
        ASSERT_NO_FATAL_FAILURE(startedAgain());
    ASSERT_TRUE(waitFor([&] { return distributed.count(restart) == 3; }, pageTimeoutMs))
        << distributed.join(", ").toStdString();
    // One more start after the burst is asked once more, at the pace again.
    ASSERT_NO_FATAL_FAILURE(startedAgain());
    ASSERT_TRUE(waitFor([&] { return distributed.count(restart) == 4; }, pageTimeoutMs))
        << distributed.join(", ").toStdString();
    ASSERT_EQ(asks.size(), 3u);
    for (std::size_t i = 1; i < asks.size(); ++i)
        // (Less a millisecond or two: this clock and the view's are read a moment apart.)
        EXPECT_GE(asks[i] - asks[i - 1], WebView::extensionRestartSpacingMs - 2) << "ask " << i;
    EXPECT_EQ(logs.filter("the camera extension keeps ending: it started").size(), 3)
        << logs.join('\n').toStdString();
}

TEST_F(WebCameraTest, APickDuringTheGuardIsAppliedWhenTheGuardEnds) {
    startAndWaitForPage();
    listenToWindowEvents();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("applyLensNotification", lens("lens-crimson"));
    // Identifiers reach the page as they are, whatever they hold.
    const QString odd = QStringLiteral("it's \"odd\" \\ </script>\n'); alert(1); //");
    center.post("applyLensNotification", lens(odd));
    center.post("applyLensNotification", lens("lens-cobalt"));
    EXPECT_EQ(view->lensId(), QStringLiteral("lens-crimson"));
    ASSERT_TRUE(waitFor([&] { return view->lensId() == "lens-cobalt" && count("enableVelmoraLook") == 2; },
                        pageTimeoutMs));
    EXPECT_EQ(seenEvents(),
              QStringLiteral("[[\"changeLens\",\"lens-crimson\"],[\"changeLens\",\"lens-cobalt\"]]"));

    ASSERT_TRUE(waitFor([&] { return !view->applyingLens(); }, pageTimeoutMs));
    center.post("applyLensNotification", lens(odd));
    // The page knows no such lens and says so, naming it exactly as it arrived.
    ASSERT_TRUE(waitFor([&] { return logs.filter("changeLens: no lens with id " + odd).size() == 1; },
                        pageTimeoutMs));
    EXPECT_EQ(js("window.seenEvents[2][1]").toString(), odd);
    EXPECT_EQ(view->lensId(), odd);
}

TEST_F(WebCameraTest, AStoreItemWithoutALensIsRefusedWithAnAlert) {
    startAndWaitForPage();
    view->hideProgressLens();
    ASSERT_TRUE(waitFor([&] { return !view->curtainView(); }, pageTimeoutMs));
    platform::NotificationCenter::defaultCenter().post("applyLensNotification", storeItem(9, std::nullopt));
    EXPECT_EQ(alerts, QStringList{"Cannot apply 3D effect to a person [lensID is empty]. Please try again."});
    EXPECT_TRUE(distributed.isEmpty());
    const QVariant stored = platform::UserDefaults::standard().object("lastSelectedLens");
    EXPECT_EQ(stored.typeId(), QMetaType::QString);
    EXPECT_EQ(stored.toString(), QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->curtainView(), nullptr);
    EXPECT_TRUE(view->applyingLens());
}

TEST_F(WebCameraTest, TheLookSwitchesOffAndBackOnWithoutAnotherLensChange) {
    startAndWaitForPage();
    listenToWindowEvents();
    platform::NotificationCenter::defaultCenter().post("applyLensNotification", lens("lens-meadow"));
    ASSERT_TRUE(
        waitFor([&] { return count("enableVelmoraLook") == 1 && distributed.size() == 2; }, pageTimeoutMs));
    analytics.clear();

    view->switchLookOff();
    ASSERT_TRUE(
        waitFor([&] { return count("enableVelmoraLook") == 2 && effectIsOn == false; }, pageTimeoutMs));
    EXPECT_EQ(std::any_cast<bool>(last("enableVelmoraLook")->object), false);
    EXPECT_EQ(view->lensId(), QStringLiteral("lens-meadow"));

    view->switchLookOn();
    ASSERT_TRUE(
        waitFor([&] { return count("enableVelmoraLook") == 3 && effectIsOn == true; }, pageTimeoutMs));
    EXPECT_EQ(seenEvents(),
              QStringLiteral(
                  "[[\"changeLens\",\"lens-meadow\"],[\"removeLens\"],[\"changeLens\",\"lens-meadow\"]]"));
    // Switching on again is no lens change: the extension is not told.
    EXPECT_EQ(distributed.size(), 2);
    EXPECT_EQ(analytics, (QStringList{"desktop_ARtimeSpend", "desktop_velmora_me_switch_off",
                                      "desktop_velmora_me_switch_on"}));
}

} // namespace
} // namespace velmora::test
