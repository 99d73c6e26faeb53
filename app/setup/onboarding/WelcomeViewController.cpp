/*
 * Resets onboarding when the stored version differs from the running one, then shows the welcome
 * window and passes control to the consent step. The check runs in the constructor before the
 * window is made.
 */
#include "app/setup/onboarding/WelcomeViewController.h"

#include "app/core/logging/BundleInfo.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "platform/foundation/UserDefaults.h"

namespace velmora {

WelcomeViewController::WelcomeViewController() {
    checkVersionChanged();
    window_ = std::make_unique<OnboardingWindow>(QStringLiteral("welcomeWindow"),
                                                 QStringLiteral("WelcomeView.qml"), this);
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_app_start"), std::nullopt, std::nullopt,
                                        true);
}

WelcomeViewController::~WelcomeViewController() = default;

void WelcomeViewController::checkVersionChanged() {
    auto& defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.object("versionAndBuild");
    const QString current = appVersionWithBuild();
    // A missing value or one of another type counts as a change, so a first launch goes on to the
    // reset.
    if (stored.typeId() == QMetaType::QString && stored.toString() == current)
        return;
    // Cleared before the new version is stored: if only this write took effect, the next launch
    // would still see a difference and reset again.
    defaults.set("didPassOnboarding", false);
    defaults.set("versionAndBuild", current);
}

void WelcomeViewController::didClickContinue() {
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_intro_continue"));
    window_->orderOut();
    if (showConsent)
        showConsent();
}

} // namespace velmora
