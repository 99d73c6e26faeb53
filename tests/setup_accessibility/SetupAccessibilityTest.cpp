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
