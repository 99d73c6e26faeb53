#include "app/account/EmailFieldView.h"
#include "app/account/LoginService.h"
#include "app/account/ProfileVM.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/AccessibilityProbe.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;
using testing::IsEmpty;

namespace {

// What a screen reader finds on each screen of sign-in and profile: every control and text named.
class AccountScreensAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        useStandin(standin);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    StandinFixture standin;
    PanelHost host;
};

TEST_F(AccountScreensAccessibilityTest, SignInPanelWithItsProgressSheet) {
    auto* view = new LoginView(std::make_shared<LoginService>(std::make_shared<Networker>()));
    host.showLogin(view);
    ASSERT_TRUE(waitFor([&] { return quickItem(view->quickView(), "googleButton") != nullptr; }));
    ASSERT_TRUE(activate(&host));
    view->showProgress();
    ASSERT_TRUE(view->progressViewController());
    const auto nodes = AccessibilityProbe::expectAllNamed(
        {"Sign in to get your looks", "GOOGLE", "Close", "Authenticating user...",
         "By continuing, you agree to VELMORA's Privacy Policy and Terms of Use"});
    EXPECT_THAT(AccessibilityProbe::named(nodes, "APPLE"), IsEmpty())
        << "the hidden Apple button is not offered";
}

// Closed, the sign-in panel is gone for a screen reader too: its buttons are neither listed as showing nor
// pressable, so nothing signs the person in behind a window that does not show the panel.
TEST_F(AccountScreensAccessibilityTest, ClosedSignInPanelIsNeitherShowingNorPressable) {
    TestBrowser browser;
    auto* view = new LoginView(std::make_shared<LoginService>(std::make_shared<Networker>()));
    host.showLogin(view);
    ASSERT_TRUE(waitFor([&] { return quickItem(view->quickView(), "googleButton") != nullptr; }));
    AccessibilityProbe::expectAllNamed({"Sign in to get your looks", "GOOGLE"});

    host.closeLoginView();
    ASSERT_TRUE(view->isHidden());
    std::vector<AccessibleNode> nodes;
    EXPECT_TRUE(waitFor([&] {
        nodes = AccessibilityProbe::readOwnTree();
        return !nodes.empty() && AccessibilityProbe::named(nodes, "GOOGLE").empty() &&
               AccessibilityProbe::named(nodes, "Sign in to get your looks").empty();
    })) << AccessibilityProbe::describe(nodes);

    AccessibilityProbe::press("push button", "GOOGLE", 5000);
    // A read of the tree after the press: the program has served the press by then.
    AccessibilityProbe::readOwnTree();
    EXPECT_TRUE(browser.opened.isEmpty())
        << "a sign-in started from the closed panel: " << browser.opened.toString().toStdString();
    EXPECT_FALSE(view->progressViewController());
    EXPECT_FALSE(UserSessionManager::shared().realUser());

    // Opened again, the panel is whole: its button is showing and starts the sign-in when pressed.
    view->show();
    AccessibilityProbe::expectAllNamed({"Sign in to get your looks", "GOOGLE"});
    ASSERT_TRUE(activate(&host));
    ASSERT_TRUE(AccessibilityProbe::press("push button", "GOOGLE"));
    EXPECT_TRUE(browser.waitForOpened());
    EXPECT_TRUE(waitFor([&] { return view->progressViewController() != nullptr; }));
    // Closed, the panel ends the sign-in it started.
    host.closeLoginView();
    EXPECT_TRUE(waitFor([&] { return view->progressViewController() == nullptr; }));
}

TEST_F(AccountScreensAccessibilityTest, ProfilePanelWithALinkedWallet) {
    CurrentUserModel user;
    user.id = 7;
    user.email = "robin.tester@velmora.invalid";
    user.wallet_address = "0x00000000000000000000000000000000000000aa";
    user.profile = VLcurrentUserProfileModel{"robin.tester", std::nullopt};
    UserSessionManager::shared().setCurrentUser(user);
    auto* vm = new ProfileVM(std::make_shared<LoginService>(std::make_shared<Networker>()),
                             std::make_shared<UserService>(std::make_shared<Networker>()));
    auto* view = new ProfileView(vm, &host, false);
    host.place(view);
    ASSERT_TRUE(waitFor([&] { return view->metamaskIsConnected(); }));
    auto* email = new EmailFieldView(&host);
    email->setGeometry(40, 40, 300, 40);
    email->show();

    AccessibilityProbe::expectAllNamed(
        {"Settings", "Close", "Avatar", "robin.tester", "robin.tester@velmora.invalid",
         "CONNECTED WITH: 0x00000000000000000000000000000000000000aa", "Disconnect metamask",
         "DELETE ACCOUNT", "SIGN OUT", "UI version 1.0.0 (1). User ID 7", "E-mail address"});
}

} // namespace
