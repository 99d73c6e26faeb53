#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/rest/TopMenuItem.h"
#include "platform/authservices/GoogleSignIn.h"
#include "platform/systemextensions/ExtensionBundle.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"
#include "tests/capture/CaptureBarHost.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QDBusConnection>
#include <QLineEdit>
#include <QPushButton>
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
        // The sign-in sheet hangs over the main window while it is the active window.
        EXPECT_TRUE(activate(c->QWidget::window()));
        return login;
    }

    // A guest's sign-in under way from the main window's panel: the browser was opened with the address,
    // and the sheet that waits for its answer is up.
    void startSignIn(TestBrowser& browser, MainInterfaceViewController*& c, LoginView*& login) {
        c = open();
        login = openSignInPanel(c);
        ASSERT_TRUE(login);
        ASSERT_TRUE(clickItem(login->quickView(), "googleButton"));
        ASSERT_TRUE(browser.waitForOpened());
        ASSERT_TRUE(waitFor([&] { return login->progressViewController() != nullptr; }));
    }
};

} // namespace

// A guest signs in from the main window's own panel: the browser's answer signs the user in, the panel
// goes and the side menu shows the signed-in user.
TEST_F(MainWindowSession, AGuestSignsInThroughTheMainWindowsPanel) {
    TestBrowser browser;
    MainInterfaceViewController* c = nullptr;
    LoginView* login = nullptr;
    ASSERT_NO_FATAL_FAILURE(startSignIn(browser, c, login));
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

// The sign-in sheet is window-modal over the main window: while it shows, the capture bar beside the panel
// takes no click; after Cancel it does again.
TEST_F(MainWindowSession, TheSignInSheetHoldsTheMainWindowUntilCancel) {
    TestBrowser browser;
    browser.works = false;
    MainInterfaceViewController* c = open();
    LoginView* login = openSignInPanel(c);
    ASSERT_TRUE(login);
    // The panel has slid all the way in.
    ASSERT_TRUE(waitFor([&] { return c->loginViewIsUp(); }));
    HUDBottomView* bar = c->mainInterfaceView()->captureBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitFor(
        [&] { return bar->allowsHitTesting() && barItem(bar, QStringLiteral("timerButton")); }, 90000));
    // A guest's timer asks for the sign-in: the click is seen as one more "addLoginViewtNotification".
    const auto tapTimer = [&] {
        QQuickItem* timer = barItem(bar, QStringLiteral("timerButton"));
        systemClick(bar->quickWidget(),
                    timer->mapToScene(QPointF(timer->width() / 2, timer->height() / 2)).toPoint());
        QApplication::processEvents();
    };
    const int before = postedCount("addLoginViewtNotification");
    tapTimer();
    ASSERT_EQ(postedCount("addLoginViewtNotification"), before + 1) << "the bar takes a click";

    ASSERT_TRUE(clickItem(login->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    SmallProgressViewController* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (sheet = login->progressViewController()) && sheet->isVisible() &&
               sheet->findChild<QLineEdit*>("authorizationAddressField");
    }));
    EXPECT_EQ(sheet->parentWidget(), c->QWidget::window());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), sheet);
    auto* address = sheet->findChild<QLineEdit*>("authorizationAddressField");
    EXPECT_EQ(QUrl(address->text()), browser.opened);
    EXPECT_TRUE(address->isVisible());
    auto* cancel = sheet->findChild<QPushButton*>("cancelSignInButton");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisible());
    screenshot(c, "main-window-sign-in-sheet");

    tapTimer();
    EXPECT_EQ(postedCount("addLoginViewtNotification"), before + 1) << "the bar took a click under the sheet";

    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !login->progressViewController(); }));
    EXPECT_FALSE(platform::GoogleSignIn::sharedInstance().isSigningIn());
    tapTimer();
    EXPECT_EQ(postedCount("addLoginViewtNotification"), before + 2);
}

// Closing the panel while the browser is out takes the sheet down and ends the sign-in: a late answer
// finds no listener and signs nobody in.
TEST_F(MainWindowSession, ClosingThePanelMidSignInEndsIt) {
    TestBrowser browser;
    MainInterfaceViewController* c = nullptr;
    LoginView* login = nullptr;
    ASSERT_NO_FATAL_FAILURE(startSignIn(browser, c, login));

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
    // The extension check looks for the camera among the devices, which took over five seconds on a loaded
    // machine even without the sanitizers: the version check is due well after it, as in the application.
    MainInterfaceViewController::setStartupCheckDelays(
        {300ms, std::chrono::milliseconds(300 + scaledTimeout(20000))});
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

// Each time the window comes back on screen both checks are scheduled again: the extension check asks
// for the install again, the version check asks the server again.
TEST_F(MainWindowSession, BothChecksRunAgainEachTimeTheWindowComesBack) {
    MainInterfaceViewController::setStartupCheckDelays({300ms, 900ms});
    int installs = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        "handleTopMenuSelection", &context, [&](const platform::Notification& n) {
            const auto* item = std::any_cast<TopMenuItem>(&n.object);
            if (item && *item == TopMenuItem::installExtension)
                ++installs;
        });
    MainInterfaceViewController* c = open();
    QWidget* window = c->QWidget::window();
    for (int shown = 1; shown <= 3; ++shown) {
        ASSERT_TRUE(waitFor([&] {
            return installs == shown && requestsTo("/v2/core/mobile_app_config/") == shown;
        })) << "showing "
            << shown << ": " << installs << " install checks, " << requestsTo("/v2/core/mobile_app_config/")
            << " version checks";
        window->hide();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
}

// An installed extension of this version that runs, its camera only not on PipeWire (none runs here), is
// not installed again: the install would relaunch the application, whose check would install it again.
TEST_F(MainWindowSession, ARunningExtensionWhoseCameraIsNotShownYetIsNotInstalledAgain) {
    MainInterfaceViewController::setStartupCheckDelays({300ms, 900ms});
    platform::ExtensionBundles::setFolder(QStringLiteral(VELMORA_BINARY_DIR "/bin"));
    const auto shipped = platform::ExtensionBundles::findBundled().bundle;
    ASSERT_TRUE(shipped);
    const QString folder = platform::UserServiceExtensionBackend::installFolder(shipped->identifier);
    ASSERT_TRUE(QDir().mkpath(folder));
    platform::ExtensionBundle installed = *shipped;
    installed.executablePath = folder + "/VelmoraCameraExtension";
    ASSERT_TRUE(QFile::link(shipped->executablePath, installed.executablePath));
    ASSERT_TRUE(installed.writeInfo(folder + "/" + shipped->identifier + ".info"));
    QDBusConnection extension =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("running-extension"));
    ASSERT_TRUE(extension.registerService(shipped->identifier));

    int installs = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        "handleTopMenuSelection", &context, [&](const platform::Notification& n) {
            const auto* item = std::any_cast<TopMenuItem>(&n.object);
            if (item && *item == TopMenuItem::installExtension)
                ++installs;
        });
    open();
    // The version check comes after the extension check.
    EXPECT_TRUE(waitFor([&] { return requestsTo("/v2/core/mobile_app_config/") == 1; }));
    EXPECT_EQ(installs, 0);

    extension.unregisterService(shipped->identifier);
    QDBusConnection::disconnectFromBus(QStringLiteral("running-extension"));
    QDir(folder).removeRecursively();
    platform::ExtensionBundles::setFolder({});
}
