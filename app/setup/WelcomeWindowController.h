#pragma once

#include "app/core/MainWindowController.h"

#include <QWidget>
#include <memory>

namespace velmora {

// The first window. When onboarding was passed for this version it opens the main window at once;
// otherwise it runs onboarding, whose last step opens the main window.
class WelcomeWindowController {
public:
    WelcomeWindowController();
    ~WelcomeWindowController();

    QWidget* window() const { return window_.get(); }
    void showWindow();

    MainWindowController* mainWindowController() const { return mainWindowController_.get(); }

    // Onboarding's last step: opens the main window and remembers that onboarding was passed.
    void finishOnboarding();

private:
    void openMainWindow();

    std::unique_ptr<QWidget> window_;
    std::unique_ptr<MainWindowController> mainWindowController_;
};

} // namespace velmora
