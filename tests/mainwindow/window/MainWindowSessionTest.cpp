#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/rest/TopMenuItem.h"
#include "platform/authservices/GoogleSignIn.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <chrono>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

class MainWindowSession : public MainWindowFixture {
protected:
    void TearDown() override {
        MainInterfaceViewController::setStartupCheckDelays({});
        MainWindowFixture::TearDown();
    }

    // Opens the window and its sign-in panel from the Collected tab, as a guest does.
    LoginView* openSignInPanel(MainInterfaceViewController* c) {
        SideMenuView* menu = c->sideMenu();
        EXPECT_TRUE(waitFor(
            [&] {
                auto* screen = qobject_cast<ProductsView*>(menu->content());
                return screen && !screen->viewModel()->productsArray().isEmpty();
            },
            60000));
        EXPECT_TRUE(menuTakesTaps(c));
        EXPECT_TRUE(tapItem(menu->header(), "segment0"));
        EXPECT_TRUE(waitFor([&] { return c->loginView() && c->loginView()->isVisible(); }));
        LoginView* login = c->loginView();
        EXPECT_TRUE(
            waitFor([&] { return login && quickItem(login->quickView(), "googleButton") != nullptr; }));
        return login;
    }
};

} // namespace

// A guest signs in from the main window's own panel: the browser's answer signs the user in, the panel
// goes and the side menu shows the signed-in user.
TEST_F(MainWindowSession, AGuestSignsInThroughTheMainWindowsPanel) {
    TestBrowser browser;
    MainInterfaceViewController* c = open();
    LoginView* login = openSignInPanel(c);
    ASSERT_TRUE(login);
    ASSERT_TRUE(clickItem(login->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    ASSERT_TRUE(waitFor([&] { return login->progressViewController() != nullptr; }));
    EXPECT_EQ(browser.follow(), 200);

    auto& session = UserSessionManager::shared();
    ASSERT_TRUE(waitFor([&] { return session.realUser() && !login->isVisible(); }, 60000));
    EXPECT_FALSE(login->progressViewController());
    EXPECT_TRUE(c->sideMenu()->isVisible());
    ASSERT_TRUE(waitFor([&] { return session.currentUser().has_value(); }));
    EXPECT_EQ(session.currentUser()->email.value_or(""), "robin.tester@velmora.invalid");
    EXPECT_GE(requestsTo("/v2/user/"), 1);
    EXPECT_GE(postedCount("loginUpdate"), 1);
    screenshot(c, "main-window-signed-in");
}

// Closing the panel while the browser is out takes the sheet down and ends the sign-in: a late answer
// finds no listener and signs nobody in.
TEST_F(MainWindowSession, ClosingThePanelMidSignInEndsIt) {
    TestBrowser browser;
    MainInterfaceViewController* c = open();
    LoginView* login = openSignInPanel(c);
    ASSERT_TRUE(login);
    ASSERT_TRUE(clickItem(login->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    ASSERT_TRUE(waitFor([&] { return login->progressViewController() != nullptr; }));

    login->closeTap();
    ASSERT_TRUE(waitFor([&] { return !login->isVisible(); }));
    EXPECT_FALSE(login->progressViewController());
    EXPECT_FALSE(platform::GoogleSignIn::sharedInstance().isSigningIn());
    EXPECT_EQ(platform::GoogleSignIn::sharedInstance().listenerPort(), 0);
    browser.follow(); // nothing listens for the answer any more
    EXPECT_FALSE(UserSessionManager::shared().realUser());
}

// After the window comes on screen the extension check runs first, then the version check asks the
// server once.
TEST_F(MainWindowSession, TheExtensionCheckComesBeforeTheVersionCheck) {
    MainInterfaceViewController::setStartupCheckDelays({300ms, 900ms});
    std::optional<int> versionRequestsAtInstall;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        "handleTopMenuSelection", &context, [&](const platform::Notification& n) {
            const auto* item = std::any_cast<TopMenuItem>(&n.object);
            if (item && *item == TopMenuItem::installExtension && !versionRequestsAtInstall)
                versionRequestsAtInstall = requestsTo("/v2/core/mobile_app_config/");
        });
    open();
    ASSERT_TRUE(waitFor([&] { return versionRequestsAtInstall.has_value(); }))
        << "no camera extension runs here, so the check asks for its install";
    EXPECT_EQ(*versionRequestsAtInstall, 0);
    ASSERT_TRUE(waitFor([&] { return requestsTo("/v2/core/mobile_app_config/") == 1; }));
}
