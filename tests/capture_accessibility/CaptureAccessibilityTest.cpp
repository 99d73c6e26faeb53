/*
 * Puts the capture bar in a bare window, moves it into a state by calling its tap handlers
 * directly, and lets the probe check the names a screen reader would get. The capture hooks are
 * shared by the process, so they are reset before and after each test.
 */
#include "tests/capture/CaptureBarHost.h"
#include "tests/support/AccessibilityProbe.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// What a screen reader finds on the capture bar in each of its states: every control and text named.
class CaptureAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        CaptureHooks::reset();
        CaptureHooks::shared().realUser = [] { return true; };
        window.resize(960, 80);
        bar = new HUDBottomView(&window);
        bar->setGeometry(0, 0, 960, 80);
        bar->delegate = &host;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { CaptureHooks::reset(); }

    // Declared before the window, so it is destroyed after it: the window deletes the bar, its
    // child, while the bar's delegate still exists.
    RecordingBarHost host;
    QWidget window;
    HUDBottomView* bar = nullptr;
};

TEST_F(CaptureAccessibility, IdleBarWithTheTimerMenuOpen) {
    bar->timerTap();
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("timerMenu"))->opacity() == 1.0; }));
    AccessibilityProbe::expectAllNamed({"VELMORA ME look", "VELMORA ME", "WEAR IN", "Timer", "OFF", "3S",
                                        "10S", "Record video", "Take photo"});
}

TEST_F(CaptureAccessibility, RecordingBar) {
    bar->videoTap();
    ASSERT_EQ(bar->hudState(), HUDBottomView::HUDState::videoRecording);
    AccessibilityProbe::expectAllNamed({"Stop recording", "Recording", "00:00:00"});
}

} // namespace
