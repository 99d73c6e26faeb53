/*
 * Decides at start-up whether onboarding has to run, and opens the main window either way.
 * showWindow() first brings the stored version and the session tokens up to date, then branches on
 * the saved flags. Both branches open the main window before closing the welcome window, and this
 * object owns the two of them.
 */
#include "app/setup/WelcomeWindowController.h"

#include "app/core/ShellServices.h"
#include "platform/foundation/UserDefaults.h"

namespace velmora {

WelcomeWindowController::WelcomeWindowController() : window_(std::make_unique<QWidget>()) {
    window_->setObjectName("welcomeWindow");
    window_->setWindowTitle("VELMORA CAMERA");
}

WelcomeWindowController::~WelcomeWindowController() = default;

void WelcomeWindowController::showWindow() {
    auto& defaults = platform::UserDefaults::standard();
    const QString version = shellservices::appVersionWithBuild();
    // A changed version string clears the passed flag, so onboarding runs once per build. A first
    // run has nothing stored and counts as a change.
    if (defaults.stringForKey("versionAndBuild") != version) {
        defaults.set("didPassOnboarding", false);
        defaults.set("versionAndBuild", version);
    }
    if (!shellservices::sessionHasAccessToken())
        shellservices::sessionSetGuestTokens();

    if (defaults.boolForKey("didPassOnboarding") && !defaults.boolForKey("showOnboardingForDebug")) {
        openMainWindow();
        window_->close();
    } else {
        // The consent and permission steps are not there yet: onboarding goes straight to its last step.
        finishOnboarding();
    }
    // Cleared after the branch has read it, so the debug request forces onboarding for one launch
    // only.
    defaults.set("showOnboardingForDebug", false);
}

void WelcomeWindowController::finishOnboarding() {
    openMainWindow();
    platform::UserDefaults::standard().set("didPassOnboarding", true);
    window_->close();
}

void WelcomeWindowController::openMainWindow() {
    mainWindowController_ = std::make_unique<MainWindowController>();
    if (auto* window = mainWindowController_->contentWindow()) {
        window->makeKeyAndOrderFront();
        window->center();
    }
}

} // namespace velmora
