#include "app/catalogue/ProductFiltersView.h"
#include "app/catalogue/ProductsView.h"
#include "app/mainwindow/SmallProgressViewController.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/AccessibilityProbe.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;
using testing::IsEmpty;
using testing::SizeIs;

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

    // The bridge reaches the bus a moment after the windows change: read until the names are there (or
    // the time is up, and the check below says what is missing).
    static std::vector<AccessibleNode> readTree(const std::vector<std::string>& names) {
        std::vector<AccessibleNode> nodes;
        waitFor(
            [&] {
                nodes = AccessibilityProbe::readOwnTree();
                if (nodes.empty())
                    return false;
                for (const std::string& name : names)
                    if (AccessibilityProbe::named(nodes, name).empty())
                        return false;
                return true;
            },
            120000);
        return nodes;
    }

    static void expectAllNamed(const std::vector<std::string>& names) {
        const std::vector<AccessibleNode> nodes = readTree(names);
        ASSERT_FALSE(nodes.empty());
        EXPECT_THAT(AccessibilityProbe::unnamed(nodes), IsEmpty())
            << AccessibilityProbe::describe(AccessibilityProbe::unnamed(nodes));
        for (const std::string& name : names)
            EXPECT_THAT(AccessibilityProbe::named(nodes, name), SizeIs(testing::Ge(1u)))
                << name << "\n"
                << AccessibilityProbe::describe(nodes);
    }
};

} // namespace

TEST_F(MainWindowAccessibility, TheMainWindowOfAGuest) {
    openLoaded();
    expectAllNamed({"COLLECTED", "LOOKVAULT™", "GALLERY", "Sign in", "SHARE VELMORA APP WITH FRIENDS"});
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
    platform::NotificationCenter::defaultCenter().post("toggleProgressWindowNotification", true);
    ASSERT_TRUE(
        waitFor([&] { return c->progressViewController() && c->progressViewController()->isVisible(); }));
    expectAllNamed({"Profile", "Applying 3D garment...", "In progress"});
}

TEST_F(MainWindowAccessibility, TheStartWearingPopover) {
    MainInterfaceViewController* c = openLoaded();
    c->mainInterfaceView()->wearInTapped();
    ASSERT_TRUE(c->mainInterfaceView()->popover());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->mainInterfaceView()->popover()));
    expectAllNamed({"Start wearing", "Wear your look in a video call"});
}
