/*
 * Leads the user from the first window to the main one. showWindow() either opens the main window
 * directly or shows the welcome window; from there each step calls back into this object, which
 * builds the next step only when asked. The step controllers are kept in members, and their
 * callbacks hold a plain pointer to this object. A static pointer shared by all instances names
 * the one whose main window is open, so that a second instance raises that window and makes none
 * of its own.
 */
#include "app/shell/WelcomeWindowController.h"

#include "app/setup/onboarding/CamPermissionViewController.h"
#include "app/setup/onboarding/ConsentViewController.h"
#include "app/setup/onboarding/ExtPermissionViewController.h"
#include "app/setup/onboarding/WelcomeViewController.h"
#include "app/shell/ShellServices.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace velmora {

namespace {
// The one main window of the run, whichever welcome window opened it.
WelcomeWindowController*& mainWindowOwner() {
    // Does not own the controller: openMainWindow() sets it and the destructor clears it.
    static WelcomeWindowController* owner = nullptr;
    return owner;
}

void bringToFront(platform::Window* window) {
    if (!window)
        return;
    if (window->isMiniaturized())
        window->deminiaturize();
    window->makeKeyAndOrderFront();
    platform::Application::shared().activateIgnoringOtherApps();
}
} // namespace

WelcomeWindowController::WelcomeWindowController() : welcome_(std::make_unique<WelcomeViewController>()) {
    welcome_->showConsent = [this] { showConsent(); };
}

WelcomeWindowController::~WelcomeWindowController() {
    // Only the owner clears the pointer. Another instance going away must not make the run forget
    // a main window that is still open, and an owner that left it set would leave openMainWindow()
    // reading a destroyed object.
    if (mainWindowOwner() == this)
        mainWindowOwner() = nullptr;
}

QWidget* WelcomeWindowController::window() const {
    return welcome_->window();
}

void WelcomeWindowController::showWindow() {
    auto& defaults = platform::UserDefaults::standard();
    if (!shellservices::sessionHasAccessToken())
        shellservices::sessionSetGuestTokens();
    // The debug flag wins over a passed onboarding: with both set to true the welcome window is
    // shown, and with only didPassOnboarding true the main window opens.
    if (defaults.boolForKey("didPassOnboarding") && !defaults.boolForKey("showOnboardingForDebug")) {
        Log::report("WelcomeWindowController", "showWindow()",
                    {"onboarding passed for this version: the welcome window opens the main window"});
        // Opened before the welcome window is ordered out, so there is no gap between the two.
        openMainWindow();
        welcome_->window()->orderOut();
    } else {
        Log::report("WelcomeWindowController", "showWindow()", {"the welcome window starts onboarding"});
        welcome_->window()->center();
        welcome_->window()->makeKeyAndOrderFront();
    }
    // The debug flag counts once: it is cleared after being read, and the next call goes by
    // didPassOnboarding alone.
    defaults.set("showOnboardingForDebug", false);
}

void WelcomeWindowController::showConsent() {
    // A repeated run replaces the controller of the earlier one, which is destroyed here.
    consent_ = std::make_unique<ConsentViewController>();
    consent_->showCameraPermission = [this] { showCameraPermission(); };
    consent_->window()->makeKeyAndOrderFront();
}

void WelcomeWindowController::showCameraPermission() {
    camPermission_ = std::make_unique<CamPermissionViewController>();
    camPermission_->showExtensionPermissions = [this] { showExtensionPermissions(); };
    camPermission_->window()->makeKeyAndOrderFront();
}

void WelcomeWindowController::showExtensionPermissions() {
    extPermission_ = std::make_unique<ExtPermissionViewController>();
    extPermission_->openMainWindow = [this] { openMainWindow(); };
    extPermission_->window()->makeKeyAndOrderFront();
    // Called by hand once the window has been ordered front; the consent and camera steps get no
    // such call.
    extPermission_->viewDidAppear();
}

void WelcomeWindowController::openMainWindow() {
    WelcomeWindowController* owner = mainWindowOwner();
    // If controller A opened the main window and a second onboarding run ends in controller B, B
    // raises A's window and its own mainWindowController_ stays null.
    if (owner && owner->mainWindowController_) {
        bringToFront(owner->mainWindowController_->contentWindow());
        return;
    }
    mainWindowController_ = std::make_unique<MainWindowController>();
    mainWindowOwner() = this;
    if (auto* window = mainWindowController_->contentWindow()) {
        window->makeKeyAndOrderFront();
        platform::Application::shared().activateIgnoringOtherApps();
        window->center();
    }
}

} // namespace velmora
