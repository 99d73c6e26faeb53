#include "tests/capture/CaptureBarHost.h"
#include "tests/support/AccessibilityProbe.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;
using testing::IsEmpty;
using testing::SizeIs;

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

    static std::vector<AccessibleNode> readTree() {
        std::vector<AccessibleNode> nodes;
        waitFor([&] { return !(nodes = AccessibilityProbe::readOwnTree()).empty(); }, 120000);
        return nodes;
    }

    static void expectAllNamed(const std::vector<AccessibleNode>& nodes,
                               const std::vector<std::string>& names) {
        ASSERT_FALSE(nodes.empty());
        EXPECT_THAT(AccessibilityProbe::unnamed(nodes), IsEmpty())
            << AccessibilityProbe::describe(AccessibilityProbe::unnamed(nodes));
        for (const std::string& name : names)
            EXPECT_THAT(AccessibilityProbe::named(nodes, name), SizeIs(testing::Ge(1u)))
                << name << "\n"
                << AccessibilityProbe::describe(nodes);
    }

    RecordingBarHost host;
    QWidget window;
    HUDBottomView* bar = nullptr;
};

TEST_F(CaptureAccessibility, IdleBarWithTheTimerMenuOpen) {
    bar->timerTap();
    ASSERT_TRUE(waitFor([&] { return barItem(bar, QStringLiteral("timerMenu"))->opacity() == 1.0; }));
    expectAllNamed(readTree(), {"VELMORA ME look", "VELMORA ME", "WEAR IN", "Timer", "OFF", "3S", "10S",
                                "Record video", "Take photo"});
}

TEST_F(CaptureAccessibility, RecordingBar) {
    bar->videoTap();
    ASSERT_EQ(bar->hudState(), HUDBottomView::HUDState::videoRecording);
    expectAllNamed(readTree(), {"Stop recording", "Recording", "00:00:00"});
}

} // namespace
