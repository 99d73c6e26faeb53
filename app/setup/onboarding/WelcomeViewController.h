#pragma once

#include "app/setup/onboarding/OnboardingWindow.h"

#include <QObject>
#include <functional>
#include <memory>

namespace velmora {

// The welcome window's content: the version check, the intro video and the continue control that starts
// onboarding with the consent window.
class WelcomeViewController : public QObject {
    Q_OBJECT
public:
    WelcomeViewController();
    ~WelcomeViewController() override;

    OnboardingWindow* window() const { return window_.get(); }

    // Onboarding runs again after every change of version or build, and at the first launch.
    static void checkVersionChanged();

    std::function<void()> showConsent;

    Q_INVOKABLE void didClickContinue();

private:
    std::unique_ptr<OnboardingWindow> window_;
};

} // namespace velmora
