#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/AccessibilityProbe.h"
#include "tests/support/XKeys.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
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

// Tab and Shift+Tab onto the avatar: a screen reader hears the avatar's name, not the strip's view that holds
// it ("Tabs"), whichever way the keyboard came. Once signed in, the avatar is named for what it opens.
TEST_F(MainWindowAccessibility, TheAvatarIsHeardByItsNameFromEitherSide) {
    MainInterfaceViewController* c = openLoaded();
    QWidget* window = c->QWidget::window();
    QQuickWidget* header = c->sideMenu()->header();
    QQuickItem* avatar = visualItem(header, QStringLiteral("avatarButton"));
    ASSERT_TRUE(avatar);
    FocusListener listener;
    ASSERT_TRUE(listener.listening());
    const auto onAvatar = [&] { return header->hasFocus() && avatar->hasActiveFocus(); };
    // As far as the keyboard goes until it is on the avatar: from the strip forward, from the catalogue back.
    const auto pressUntilOnAvatar = [&](const QString& key) {
        for (int i = 0; i < 40 && !onAvatar(); ++i) {
            QWidget* before = QApplication::focusWidget();
            QQuickItem* item = header->quickWindow()->activeFocusItem();
            typeKeys(key, window);
            waitFor(
                [&] {
                    return QApplication::focusWidget() != before ||
                           header->quickWindow()->activeFocusItem() != item;
                },
                10000);
        }
        return onAvatar();
    };
    const auto heardLast = [&](const std::string& name) {
        const bool heard = waitFor([&] {
            const std::vector<std::string> names = listener.heard();
            return !names.empty() && names.back() == name;
        });
        const std::vector<std::string> names = listener.heard();
        std::string all;
        for (const std::string& n : names)
            all += n + " / ";
        return heard ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "heard: " << all;
    };
    struct Way {
        const char* key;
        std::function<void()> start;
    };
    auto* screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
    const Way ways[] = {
        {"Tab", [&] { header->setFocus(Qt::MouseFocusReason); }},
        {"Shift_L+Tab", [&] { screen->quickWidget()->setFocus(Qt::MouseFocusReason); }},
    };
    for (const bool signedIn : {false, true}) {
        if (signedIn) {
            signIn();
            ASSERT_TRUE(waitFor([&] { return c->sideMenu()->realUser(); }));
        }
        const std::string name = signedIn ? "Profile" : "Sign in";
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.key) + (signedIn ? ", signed in" : ", a guest"));
            ASSERT_TRUE(waitFor([&] {
                window->activateWindow();
                way.start();
                return QApplication::activeWindow() == window && !onAvatar();
            }));
            ASSERT_TRUE(pressUntilOnAvatar(QString::fromLatin1(way.key)));
            EXPECT_TRUE(heardLast(name));
        }
    }
}
