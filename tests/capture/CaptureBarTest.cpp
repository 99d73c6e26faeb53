/*
 * Runs a capture bar in a shown window, drives it with mouse clicks, direct calls and
 * notifications, and checks what it asks of its host. Two records carry the evidence: the host's
 * ordered call list and the fixture's list of watched notifications. Tests compare these lists
 * exactly, so setup empties the call list once the bar has loaded, and a sign-in flag lets a test
 * change the user's state midway. The last two tests need no window and check the recording time
 * text and the countdown on their own.
 */
#include "CaptureBarHost.h"

#include "app/mainwindow/capture/MediaTime.h"
#include "platform/foundation/UserDefaults.h"

#include <QElapsedTimer>
#include <QVBoxLayout>

namespace velmora::test {
namespace {

// Member order matters here: the window is declared after the host and the observer context, so it
// is destroyed first and takes its child bar with it while the bar's delegate still exists.
class CaptureBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureHooks::reset();
        // The hook reads the flag on each call, so a test signs the user out just by changing
        // signedIn.
        CaptureHooks::shared().realUser = [this] { return signedIn; };
        // With the flag false the first-launch hint stays quiet; otherwise its wearInTapped could
        // land in the exact call lists the tests compare.
        platform::UserDefaults::standard().set(QStringLiteral("isFirstTimeMainScreenLaunch"), false);
        // Registered without a name, so the lambda picks out the two notifications it records.
        platform::NotificationCenter::defaultCenter().addObserver(
            {}, &context, [this](const platform::Notification& n) {
                // A bool payload becomes part of the entry, as in "toggleCloseButonNotification
                // true"; a notification without an object is stored by name alone.
                if (n.name == QLatin1String("addLoginViewtNotification") ||
                    n.name == QLatin1String("toggleCloseButonNotification"))
                    posted << (n.object.has_value()
                                   ? n.name + (std::any_cast<bool>(n.object) ? " true" : " false")
                                   : n.name);
            });
        window.resize(960, 120);
        auto* layout = new QVBoxLayout(&window);
        // The top margin of 40 and the bar's fixed height of 80 add up to the window's 120.
        layout->setContentsMargins(0, 40, 0, 0);
        bar = new HUDBottomView(&window);
        bar->delegate = &host;
        bar->setFixedHeight(80);
        layout->addWidget(bar);
        window.setStyleSheet(QStringLiteral("background: #8a9bb0;"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // An exposed window does not prove that the QML items exist yet, and the clicks need them.
        ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("photoButton")) != nullptr; }));
        // The bar on screen reads the idle countdown once: it only hides the label.
        ASSERT_EQ(host.calls, QStringList{QStringLiteral("hideTimerLabel")});
        host.calls.clear();
    }
    void TearDown() override {
        // The observer captures this fixture while the default center outlives it, so a later post
        // would otherwise reach a destroyed object.
        platform::NotificationCenter::defaultCenter().removeObservers(&context);
        CaptureHooks::reset();
    }

    void save(const QString& name) { bar->grab().save(screenshotPath(name)); }

    // The timer menu has finished sliding open or shut: the capture row is centred, so every button
    // moves while the menu's width changes, and a click must wait for the place it aims at.
    bool timerMenuSettled(bool open) {
        QQuickItem* menu = barItem(bar, QStringLiteral("timerMenu"));
        if (!menu || menu->childItems().isEmpty())
            return false;
        // Shut, the options count as 0 and the menu must be exactly 58 wide and fully transparent;
        // open, it is 58 plus the options' implicit width. Widths in between, while it slides, do
        // not match.
        const qreal options = open ? menu->childItems().first()->implicitWidth() : 0;
        return menu->width() == options + 10 + 48 && menu->opacity() == (open ? 1.0 : 0.0);
    }

    bool signedIn = true;
    QObject context;
    QStringList posted;
    RecordingBarHost host;
    QWidget window;
    HUDBottomView* bar = nullptr;
};

TEST_F(CaptureBarTest, PhotoWithoutTimerIsTakenAtOnce) {
    save(QStringLiteral("capture-bar-normal.png"));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("timerButton")));
    ASSERT_TRUE(waitFor([&] { return bar->showTimer(); }));
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("timerMenu"))->opacity() == 1.0; }));
    save(QStringLiteral("capture-bar-timer-menu.png"));
    // Pressed with the menu still open: the photo is taken without any label call, and the menu
    // closes as well.
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return !host.calls.isEmpty(); }));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("makePhoto")});
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
    EXPECT_FALSE(bar->showTimer());
}

TEST_F(CaptureBarTest, PhotoAfterThreeSecondsCountsDownInTheHostLabel) {
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("timerButton")));
    ASSERT_TRUE(waitFor([&] { return timerMenuSettled(true); }));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("timerOption3S")));
    ASSERT_TRUE(waitFor([&] { return bar->timerType() == TimerType::s3; }));
    EXPECT_FALSE(bar->showTimer());

    QElapsedTimer clock;
    clock.start();
    // Choosing an option shuts the menu and shifts the row, so the click on the photo button has
    // to wait until it is still.
    ASSERT_TRUE(waitFor([&] { return timerMenuSettled(false); }));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    // Restarted after the press, so the time measured below leaves out the wait for the menu.
    clock.restart();
    ASSERT_TRUE(waitFor([&] { return bar->countdownRunning(); }));
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::makePhoto);
    // Photo and video buttons wait while the countdown runs.
    EXPECT_FALSE(barItem(bar, QStringLiteral("videoButton"))->isEnabled());
    EXPECT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("photoButton"))->opacity() == 0.0; }));
    save(QStringLiteral("capture-bar-photo-countdown.png"));
    ASSERT_TRUE(waitFor([&] { return host.calls.contains(QStringLiteral("makePhoto")); }, 20000));
    // Three one-second steps take about 3000 ms; the bound of 2500 leaves room for timer tolerance
    // yet still fails if the photo is taken early.
    EXPECT_GE(clock.elapsed(), 2500);
    // The label is hidden before the photo is requested, and zero is not shown as a number.
    EXPECT_EQ(host.calls, (QStringList{"showTimerLabel 3", "showTimerLabel 2", "showTimerLabel 1",
                                       "hideTimerLabel", "makePhoto"}));
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
    EXPECT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("photoButton"))->isEnabled(); }));
}

// The timer's long option counts ten seconds down in the host's label before the photo.
TEST_F(CaptureBarTest, PhotoAfterTheTenSecondOptionCountsDownFromTen) {
    // Chosen as the menu's option chooses it, by its seconds.
    bar->selectTimer(10);
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("photoButton")));
    ASSERT_TRUE(waitFor([&] { return host.calls.contains(QStringLiteral("makePhoto")); }, 120000))
        << host.calls.join(", ").toStdString() << "; timer " << int(bar->timerType());
    // Builds twelve entries: ten labels from 10 down to 1, then the hidden label and the photo.
    QStringList expected;
    for (int second = 10; second >= 1; --second)
        expected << QStringLiteral("showTimerLabel %1").arg(second);
    expected << "hideTimerLabel"
             << "makePhoto";
    EXPECT_EQ(host.calls, expected);
}

TEST_F(CaptureBarTest, VideoWithCountdownStartsWhenItEndsAndStopsOnTheStopButton) {
    bar->selectTimer(3);
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    // The state changes at the press, while the countdown is still running; the host is asked to
    // record only when it ends.
    ASSERT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::videoRecording; }));
    EXPECT_EQ(posted, QStringList{"toggleCloseButonNotification true"});
    EXPECT_EQ(bar->videoRecordingTime(), QStringLiteral("00:00:00"));
    // The stop button cannot cut the countdown short.
    bar->videoTap();
    EXPECT_FALSE(host.calls.contains(QStringLiteral("toggleVideoRecording")));
    ASSERT_TRUE(waitFor([&] { return host.calls.contains(QStringLiteral("toggleVideoRecording")); }, 20000));
    // Exactly one call shows that the tap during the countdown was dropped, not kept for later.
    EXPECT_EQ(host.calls.count(QStringLiteral("toggleVideoRecording")), 1);

    // The recording host records nothing, so the test posts the elapsed time itself: 65 seconds
    // must read as 00:01:05.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("videoRecordingTime"),
                                                       MediaTime::fromSeconds(65));
    ASSERT_TRUE(waitFor([&] { return bar->videoRecordingTime() == QLatin1String("00:01:05"); }));
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("topRow"))->opacity() == 0.0; }));
    save(QStringLiteral("capture-bar-recording.png"));

    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }));
    // Start and stop reach the host through the same method, so the stop is the second call.
    EXPECT_EQ(host.calls.count(QStringLiteral("toggleVideoRecording")), 2);
    EXPECT_EQ(posted,
              (QStringList{"toggleCloseButonNotification true", "toggleCloseButonNotification false"}));
    EXPECT_EQ(bar->videoRecordingTime(), QStringLiteral("00:00:00"));
}

TEST_F(CaptureBarTest, ARecordingTheHostRefusedRollsTheBarBack) {
    // The refusal comes from inside the host's toggleVideoRecording, so the bar must cope with
    // being rolled back while its own call is still in progress.
    host.onToggleVideo = [&] { bar->rollBackRecording(); };
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
    ASSERT_TRUE(waitFor([&] { return host.calls.contains(QStringLiteral("toggleVideoRecording")); }));
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
    EXPECT_EQ(posted,
              (QStringList{"toggleCloseButonNotification true", "toggleCloseButonNotification false"}));
    // The next press starts afresh instead of stopping a recording that never ran.
    host.onToggleVideo = nullptr;
    bar->videoTap();
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::videoRecording);
}

TEST_F(CaptureBarTest, SignedOutCapturesAskForSignInOnly) {
    signedIn = false;
    for (const char* control : {"photoButton", "videoButton", "timerButton"})
        ASSERT_TRUE(clickBarItem(bar, QString::fromLatin1(control)));
    // One request per control: three clicks give three posts, and the host hears of none of them.
    ASSERT_TRUE(waitFor([&] { return posted.size() == 3; }));
    EXPECT_EQ(posted, QStringList(3, QStringLiteral("addLoginViewtNotification")));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_FALSE(bar->showTimer());
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::normal);
    // The look switch and the wear-in button need no account.
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("wearInButton")));
    ASSERT_TRUE(waitFor([&] { return host.calls == QStringList{"wearInTapped"}; }));
}

// Signing out while recording stops the recording as the stop button would; a stop button pressed by a
// user who signed out stops too, instead of asking for a sign-in.
TEST_F(CaptureBarTest, SigningOutDuringARecordingStopsIt) {
    struct Case {
        const char* name;
        bool byNotification;
    };
    // Both rounds use the same bar, so the first must leave it back in the normal state for the
    // second to start a recording.
    for (const Case& c : {Case{"sign-out notice", true}, Case{"stop button", false}}) {
        SCOPED_TRACE(c.name);
        signedIn = true;
        host.calls.clear();
        ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
        ASSERT_TRUE(waitFor([&] { return host.calls.contains(QStringLiteral("toggleVideoRecording")); }));
        // Cleared before either trigger, so the bar already finds the user signed out when it
        // handles the notice or the click.
        signedIn = false;
        if (c.byNotification)
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("loginUpdate"));
        else
            ASSERT_TRUE(clickBarItem(bar, QStringLiteral("videoButton")));
        ASSERT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }));
        EXPECT_EQ(host.calls.count(QStringLiteral("toggleVideoRecording")), 2);
        // The list is not emptied between rounds, so this also covers the round before.
        EXPECT_FALSE(posted.contains(QStringLiteral("addLoginViewtNotification")));
    }
}

TEST_F(CaptureBarTest, LookReportsSwitchTheLookOnceAndInputBlockingFollowsItsNotification) {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("enableVelmoraLook"), false);
    center.post(QStringLiteral("enableVelmoraLook"), false);
    center.post(QStringLiteral("enableVelmoraLook"), true);
    // The repeated false adds no second turnEffectOff. The check follows without a wait, so it
    // relies on post delivering before it returns.
    EXPECT_EQ(host.calls, (QStringList{"turnEffectOff", "turnEffectOn"}));
    ASSERT_TRUE(clickBarItem(bar, QStringLiteral("lookToggle")));
    ASSERT_TRUE(waitFor([&] { return host.calls.size() == 3; }));
    EXPECT_EQ(host.calls.last(), QStringLiteral("turnEffectOff"));

    struct Row {
        bool object;
        bool shouldIgnore;
        bool allowed;
    };
    // Row order matters: the third row posts false with shouldIgnore just after the second allowed
    // input, and input must stay allowed.
    for (const Row& row : {Row{false, false, false}, Row{true, false, true}, Row{false, true, true}}) {
        center.post(QStringLiteral("viewHitTestingStateUpdate"), row.object,
                    row.shouldIgnore ? QVariantMap{{"shouldIgnore", true}} : QVariantMap{});
        EXPECT_EQ(bar->allowsHitTesting(), row.allowed);
    }
    center.post(QStringLiteral("viewHitTestingStateUpdate"), false);
    host.calls.clear();
    // The result is left unchecked because it only tells that the item was found, not that the
    // press reached it.
    clickBarItem(bar, QStringLiteral("photoButton"));
    QTest::qWait(200); // nothing may happen: there is no state to wait for
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(CaptureBarTest, OnAFirstLaunchTheWearInHintOpensOnceByItself) {
    // Set before the second bar is created, since showing that bar uses up the flag.
    platform::UserDefaults::standard().set(QStringLiteral("isFirstTimeMainScreenLaunch"), true);
    RecordingBarHost second;
    HUDBottomView hinted;
    hinted.delegate = &second;
    hinted.firstLaunchHintDelayMs = 300;
    hinted.show();
    // Already false right after show, before the delayed hint has fired.
    EXPECT_EQ(platform::UserDefaults::standard().object(QStringLiteral("isFirstTimeMainScreenLaunch")),
              QVariant(false));
    ASSERT_TRUE(waitFor([&] { return second.calls.contains(QStringLiteral("wearInTapped")); }));
    hinted.hide();
    hinted.show();
    // Twice the 300 ms hint delay, so a second hint would have had time to arrive.
    QTest::qWait(600); // a second showing must not hint again: nothing to wait for
    EXPECT_EQ(second.calls.count(QStringLiteral("wearInTapped")), 1);
}

TEST(RecordingTimeText, ShowsMinutesAndSecondsUnderAFixedHour) {
    // Minutes run past 59 instead of carrying into the hour: 3725 seconds are 62 minutes and 5
    // seconds, shown as 00:62:05.
    const std::pair<qint64, const char*> rows[] = {
        {0, "00:00:00"}, {5, "00:00:05"}, {65, "00:01:05"}, {600, "00:10:00"}, {3725, "00:62:05"}};
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(HUDBottomView::recordingTimeText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(Countdown, PublishesEachSecondDownToZeroAndARestartCancelsTheOneBefore) {
    Stop_Watch watch;
    QList<int> values;
    QList<qint64> at;
    QElapsedTimer clock;
    QObject::connect(&watch, &Stop_Watch::counterChanged, [&](int v) {
        values << v;
        at << clock.elapsed();
    });
    clock.start();
    watch.start(3);
    ASSERT_TRUE(waitFor([&] { return values.endsWith(0); }, 20000));
    // The starting value and the final zero are both published, so a start at 3 gives four values
    // across three one-second steps.
    EXPECT_EQ(values, (QList<int>{3, 2, 1, 0}));
    EXPECT_GE(at.last(), 2500);

    // Started again in the second after it ended, and again in the middle: one step a second, no more.
    values.clear();
    at.clear();
    clock.restart();
    watch.start(3);
    ASSERT_TRUE(waitFor([&] { return values.endsWith(2); }, 20000));
    // The clock and the list are reset before the restart, so a leftover tick of the old countdown
    // would show up as a stray value among 10, 9, 8, 7.
    clock.restart();
    values.clear();
    watch.start(10);
    ASSERT_TRUE(waitFor([&] { return values.endsWith(7); }, 20000));
    EXPECT_EQ(values, (QList<int>{10, 9, 8, 7}));
    // From 10 to 7 is again three steps; two countdowns running together would get there sooner.
    EXPECT_GE(clock.elapsed(), 2500);

    EXPECT_EQ(timerTypeFromRawValue(0), TimerType::off);
    EXPECT_EQ(timerTypeFromRawValue(3), TimerType::s3);
    EXPECT_EQ(timerTypeFromRawValue(10), TimerType::s10);
    // Raw values are the options' seconds, and a number without an option, such as 5, gives no
    // type instead of the nearest one.
    EXPECT_EQ(timerTypeFromRawValue(5), std::nullopt);
}

} // namespace
} // namespace velmora::test
