#include "app/setup/guides/PlatformSelectorVM.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "app/setup/onboarding/CamPermissionViewController.h"
#include "app/setup/onboarding/ConsentViewController.h"
#include "app/setup/onboarding/ExtPermissionViewController.h"
#include "app/setup/onboarding/WelcomeViewController.h"
#include "platform/foundation/AppConfig.h"
#include "tests/support/AccessibilityProbe.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// What a screen reader finds on the onboarding windows and the guides: every control and text named.
class SetupAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        // The consent window's links come from the settings.
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        platform::AppConfig::shared().reload();
    }
    StandinFixture standin;
    static void show(QWidget* window) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
};

} // namespace

TEST_F(SetupAccessibility, OnboardingWindows) {
    WelcomeViewController welcome;
    ConsentViewController consent;
    CamPermissionViewController camera;
    ExtPermissionViewController install;
    for (QWidget* w : {static_cast<QWidget*>(welcome.window()), static_cast<QWidget*>(consent.window()),
                       static_cast<QWidget*>(camera.window()), static_cast<QWidget*>(install.window())})
        show(w);
    AccessibilityProbe::expectAllNamed({"Welcome to VELMORA CAMERA", "Continue", "VELMORA CAMERA intro video",
                                        consent.string.toStdString(), "PRIVACY POLICY",
                                        "TERMS AND CONDITIONS", "I agree, continue", "Camera and microphone",
                                        "Install camera", "Skip for now"});
}

TEST_F(SetupAccessibility, GuideWindowWithAPage) {
    PlatformWindowController* guide = PlatformWindowController::showTutorial();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guide->window()));
    AccessibilityProbe::expectAllNamed(
        {"Wear digital looks on calls", "Choose your platform", "Google Meet", "Zoom", "Teams"});
    guide->selector()->setTutorialType(PlatformSelectorVM::googleMeet);
    // The fourth step, with its warning, in view.
    QQuickItem* page = guide->quickView()->rootObject()->findChild<QQuickItem*>("gmeetPage");
    ASSERT_TRUE(page);
    QQuickItem* list = page->findChild<QQuickItem*>("stepList");
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 3), Q_ARG(int, 0));
    AccessibilityProbe::expectAllNamed(
        {"Back", "Wear digital clothing in Google Meet", "4.", "Step 4 video",
         "IF IT DOES NOT SHOW UP AS AN OPTION ON THE LIST, SIMPLY RESTART YOUR BROWSER."});
    // Closed, the guide is let go of with its page and players on the next turn of the loop.
    guide->window()->close();
    EXPECT_TRUE(waitFor([] { return PlatformWindowController::openController() == nullptr; }));
}

// The onboarding moves on by hiding the window it leaves: that window's controls are gone for a screen
// reader too, neither listed as showing nor pressable, while the window now on screen is fully there.
TEST_F(SetupAccessibility, WindowLeftBehindIsNeitherShowingNorPressable) {
    WelcomeViewController welcome;
    ConsentViewController consent;
    int consentShown = 0;
    welcome.showConsent = [&] {
        ++consentShown;
        consent.window()->show();
    };
    show(welcome.window());
    AccessibilityProbe::expectAllNamed({"Welcome to VELMORA CAMERA", "Continue"});

    // Pressed over the bus, as a screen reader user does: the flow moves on.
    ASSERT_TRUE(AccessibilityProbe::press("push button", "Continue"));
    ASSERT_TRUE(waitFor([&] { return consentShown == 1 && welcome.window()->isHidden(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(consent.window()));
    std::vector<AccessibleNode> nodes;
    EXPECT_TRUE(waitFor([&] {
        nodes = AccessibilityProbe::readOwnTree();
        return !AccessibilityProbe::named(nodes, "I agree, continue").empty() &&
               AccessibilityProbe::named(nodes, "Continue").empty() &&
               AccessibilityProbe::named(nodes, "Welcome to VELMORA CAMERA").empty();
    })) << AccessibilityProbe::describe(nodes);

    // The welcome window's button, pressed again where it is no longer on screen, does nothing.
    AccessibilityProbe::press("push button", "Continue", 5000);
    AccessibilityProbe::readOwnTree();
    EXPECT_EQ(consentShown, 1);

    // Back on screen, the window is whole again.
    show(welcome.window());
    AccessibilityProbe::expectAllNamed({"Welcome to VELMORA CAMERA", "Continue"});
    ASSERT_TRUE(AccessibilityProbe::press("push button", "Continue"));
    EXPECT_TRUE(waitFor([&] { return consentShown == 2; }));
}
