#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/AccessibilityProbe.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// What a screen reader finds in the main window: every control and text named.
class MainWindowAccessibility : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        MainWindowFixture::SetUp();
    }

    MainInterfaceViewController* openLoaded() {
        MainInterfaceViewController* c = open();
        EXPECT_TRUE(waitFor(
            [&] {
                auto* screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
                return screen && !screen->showSkeletonView();
            },
            60000));
        return c;
    }
};

} // namespace

TEST_F(MainWindowAccessibility, TheMainWindowOfAGuest) {
    openLoaded();
    AccessibilityProbe::expectAllNamed(
        {"COLLECTED", "LOOKVAULT™", "GALLERY", "Sign in", "SHARE VELMORA APP WITH FRIENDS"});
}

TEST_F(MainWindowAccessibility, TheSignedInUsersAvatarAndTheProgressSheet) {
    signIn();
    MainInterfaceViewController* c = openLoaded();
    ASSERT_TRUE(waitFor([&] { return c->sideMenu()->tryLoadAvatar(); }));
    // The display's focus is shared with other tests: ask again until the main window has it.
    QWidget* window = c->QWidget::window();
    ASSERT_TRUE(waitFor([&] {
        window->activateWindow();
        return QApplication::activeWindow() == window;
    }));
    // The catalogue's first selection closes the sheet by itself 10 s later, whenever this case posts: the
    // sheet is shown again until a screen reader has found it.
    std::vector<AccessibleNode> nodes;
    const auto sheetRead = [&] {
        if (!c->progressViewController() || !c->progressViewController()->isVisible())
            platform::NotificationCenter::defaultCenter().post("toggleProgressWindowNotification", true);
        if (!waitFor([&] { return c->progressViewController() && c->progressViewController()->isVisible(); }))
            return false;
        nodes = AccessibilityProbe::readOwnTree();
        return !AccessibilityProbe::named(nodes, "Applying 3D garment...").empty() &&
               !AccessibilityProbe::named(nodes, "In progress").empty();
    };
    EXPECT_TRUE(waitFor(sheetRead, 120000)) << AccessibilityProbe::describe(nodes);
    EXPECT_THAT(AccessibilityProbe::named(nodes, "Profile"), testing::SizeIs(testing::Ge(1u)));
    EXPECT_THAT(AccessibilityProbe::unnamed(nodes), testing::IsEmpty())
        << AccessibilityProbe::describe(nodes);
}

TEST_F(MainWindowAccessibility, TheStartWearingPopover) {
    MainInterfaceViewController* c = openLoaded();
    c->mainInterfaceView()->wearInTapped();
    ASSERT_TRUE(c->mainInterfaceView()->popover());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->mainInterfaceView()->popover()));
    AccessibilityProbe::expectAllNamed({"Start wearing", "Wear your look in a video call"});
}

// The sign-in panel, before it was ever opened and once closed again, is gone for a screen reader: none of
// its texts or links is listed as showing.
TEST_F(MainWindowAccessibility, TheClosedSignInPanelIsNotShowing) {
    MainInterfaceViewController* c = openLoaded();
    std::vector<AccessibleNode> nodes;
    const auto panelShowing = [&] {
        for (const AccessibleNode& node : nodes)
            if (node.showing && (node.name.find("Privacy Policy") != std::string::npos ||
                                 node.name.find("Terms of Use") != std::string::npos ||
                                 node.name == "Sign in to get your looks"))
                return true;
        return false;
    };
    const auto closed = [&] {
        nodes = AccessibilityProbe::readOwnTree();
        return !nodes.empty() && !panelShowing();
    };
    EXPECT_TRUE(waitFor(closed)) << AccessibilityProbe::describe(nodes);

    c->addLoginView(true);
    ASSERT_TRUE(waitFor([&] { return c->sideMenu()->isHidden(); }));
    AccessibilityProbe::expectAllNamed(
        {"Sign in to get your looks",
         "By continuing, you agree to VELMORA's Privacy Policy and Terms of Use"});
    c->closeLoginView();
    ASSERT_TRUE(waitFor([&] { return !c->loginView()->isVisible(); }));
    EXPECT_TRUE(waitFor(closed)) << AccessibilityProbe::describe(nodes);
}
