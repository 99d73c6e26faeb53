/*
 * Runs the application's start and keeps its menu items and activation policy in step with what
 * happens afterwards. launch() builds the main menu first, because the later steps hide, enable or
 * check its items, then runs the will-finish and did-finish steps and opens the welcome window.
 * The constructor connects the application's signals and installs the shellrequests handlers,
 * which reach the delegate through shared(). The stored firstLaunchDate decides whether the
 * first-launch setup runs, and changes of the extension's presence lead back to
 * updateCameraMenuItems().
 */
#include "app/shell/AppDelegate.h"

#include "app/core/rest/DeviceService.h"
#include "app/core/rest/ShellRequests.h"
#include "app/core/views/RoundedCornersShape.h"
#include "app/shell/DebugWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/systemextensions/ExtensionPresence.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"

#include <QApplication>
#include <QDateTime>
#include <QStyle>
#include <QStyleFactory>

namespace velmora {

namespace {
AppDelegate* sharedDelegate = nullptr;
}

AppDelegate::AppDelegate() {
    // The delegate made last is the shared one. The handlers below look it up at each call instead
    // of capturing this, so they do nothing once it is gone.
    sharedDelegate = this;
    shellrequests::cameraMenuItemsHandler() = [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->updateCameraMenuItems();
    };
    shellrequests::effectIsOnHandler() = [](bool on) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->setEffectIsOn(on);
    };
    DebugWindowController::connectToSession();
    auto& app = platform::Application::shared();
    // Activation sets the regular policy directly, then hands over the application's display name,
    // which sets it again if it contains "velmora".
    connect(&app, &platform::Application::willBecomeActive, this, [this] {
        applicationWillBecomeActive();
        didActivateApplication(
            platform::Bundle::main().objectForInfoDictionaryKey("CFBundleDisplayName").toString());
    });
    connect(&app, &platform::Application::willHide, this, &AppDelegate::applicationWillHide);
    connect(&app, &platform::Application::willUnhide, this, &AppDelegate::applicationWillUnhide);
}

AppDelegate::~AppDelegate() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // A delegate that has been replaced by a newer one must not clear the newer one's pointer and
    // handlers.
    if (sharedDelegate == this) {
        sharedDelegate = nullptr;
        shellrequests::cameraMenuItemsHandler() = nullptr;
        shellrequests::effectIsOnHandler() = nullptr;
    }
}

AppDelegate* AppDelegate::shared() {
    return sharedDelegate;
}

void AppDelegate::launch() {
    // The delegate answers false, so closing the last window does not end the application.
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    RoundedCornersShape::registerQmlTypes();
    buildMainMenu();
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
    showWelcomeWindow();
}

void AppDelegate::applicationWillFinishLaunching() {
    // With this setting on, each launch drops the session and starts with guest tokens, before
    // analytics is set up.
    if (platform::UserDefaults::standard().boolForKey("isDebugging")) {
        shellservices::sessionLogout();
        shellservices::sessionSetGuestTokens();
    }
    shellservices::analyticsSetup();
    setupStatusItem();
}

void AppDelegate::applicationDidFinishLaunching() {
    if (debugMenu)
        debugMenu->setVisible(false);
    // On the first pass extensionPresence_ is still null, so this call only sets the two items.
    updateCameraMenuItems();
    // The extension may start or end while the application runs (started beside it, installed, removed,
    // ended): the items follow it.
    if (!extensionPresence_) {
        // Made once, so that a repeated call adds no second watcher; the delegate is its QObject
        // parent and deletes it.
        extensionPresence_ =
            new platform::ExtensionPresence(platform::DistributedNotificationCenter::busName(
                                                platform::DistributedNotificationCenter::Program::Extension),
                                            this);
        connect(extensionPresence_, &platform::ExtensionPresence::changed, this,
                &AppDelegate::updateCameraMenuItems);
    }

    // An uncaught failure ends the application instead of being logged and ignored: the default of C++.
    shellservices::configureCrashReporter();

    // Light whatever the desktop's theme is.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Has to follow setStyle(), since the palette is taken from the style then in use.
    QApplication::setPalette(QApplication::style()->standardPalette());

    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.contains("firstLaunchDate")) {
        // Damaged settings (set aside and logged when read) are no first launch: a session the keychain
        // still holds stays signed in, and its user has been through onboarding.
        const bool kept = !defaults.damage().isEmpty() && shellservices::sessionKeepSignedInFromKeychain();
        if (!kept) {
            shellservices::sessionLogout();
            shellservices::sessionSetGuestTokens();
        }
        defaults.set("firstLaunchDate", QDateTime::currentDateTimeUtc());
        // On an ordinary first launch kept is false: onboarding counts as not passed and is to be
        // shown, the instructions as unread. With damaged settings and a session recovered from
        // the keychain, all four flags take the opposite value.
        defaults.set("didPassOnboarding", kept);
        defaults.set("showOnboardingForDebug", !kept);
        defaults.set("didReadInstructions", kept);
        defaults.set("isFirstTimeMainScreenLaunch", !kept);
        if (!kept)
            shellservices::lockerSetLoginTypeNone();
        else
            Log::report("AppDelegate", "applicationDidFinishLaunching(_:)",
                        {"settings were damaged; the signed-in session of the keychain is kept"});
    }

    updateStartCameraOnLaunchItem();
    shellservices::registerLoggers();
    setRegularActivationPolicy();

    // An installed camera extension runs whenever the application does (desktops that ignore autostart
    // entries, or a copy that ended). Onboarding installs it; nothing runs before that.
    platform::UserServiceExtensionBackend::startInstalledIfNeeded(
        platform::DistributedNotificationCenter::busName(
            platform::DistributedNotificationCenter::Program::Extension));

    // The unique connection keeps a second run of this method from handling each mouse press
    // twice.
    connect(&platform::Application::shared(), &platform::Application::leftMouseDown, this,
            &AppDelegate::mouseDownActivationMonitor, Qt::UniqueConnection);

    if (statusItem && !statusItem->isShown())
        Log::report("AppDelegate", "applicationDidFinishLaunching(_:)",
                    {"the desktop has no status area: running without the status item"});
}

// Leaves early while neither item exists, as before buildMainMenu(). Otherwise an active extension
// enables Uninstall and disables Install, and an inactive one does the reverse.
void AppDelegate::updateCameraMenuItems() {
    if (!installCamera && !uninstallCamera)
        return;
    const bool active = DeviceService::extensionIsActive();
    if (installCamera)
        installCamera->setEnabled(!active);
    if (uninstallCamera)
        uninstallCamera->setEnabled(active);
    // The presence is told it has settled only when both sources agree, for example active and the
    // bus name owned. If the name is owned but the service still answers inactive, the call is
    // left out.
    if (extensionPresence_ && active == extensionPresence_->nameOwned())
        extensionPresence_->settled();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    // A named local, so that it lives until the method returns and spans both the post and
    // reopen(); a temporary would end with its own statement.
    const platform::Application::PersonsRequest asked;
    platform::NotificationCenter::defaultCenter().post(contract::notification::deminiaturizeIfNeeded);
    // Also where no main window exists yet: the onboarding step the person closed comes back.
    platform::Application::shared().reopen();
    return true;
}

void AppDelegate::applicationWillBecomeActive() {
    setRegularActivationPolicy();
}

void AppDelegate::applicationWillHide() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::willHideMainInterface);
}

void AppDelegate::applicationWillUnhide() {
    setRegularActivationPolicy();
}

// The comparison ignores case, so "VELMORA CAMERA" matches; an empty name changes nothing.
void AppDelegate::didActivateApplication(const QString& localizedName) {
    if (localizedName.isEmpty())
        return;
    if (localizedName.toLower().contains(QLatin1String("velmora")))
        setRegularActivationPolicy();
}

void AppDelegate::mouseDownActivationMonitor() {
    setRegularActivationPolicy();
}

void AppDelegate::setRegularActivationPolicy() {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
}

void AppDelegate::showWelcomeWindow() {
    auto controller = std::make_unique<WelcomeWindowController>();
    WelcomeWindowController* raw = controller.get();
    // Each call adds another controller and the delegate owns them all. The raw pointer was taken
    // before the move, because controller is null after it.
    welcomeWindowControllers_.push_back(std::move(controller));
    raw->showWindow();
}

} // namespace velmora
