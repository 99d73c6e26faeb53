#pragma once

#include "app/shell/MainWindowController.h"

#include <QWidget>
#include <memory>

namespace velmora {

class WelcomeViewController;
class ConsentViewController;
class CamPermissionViewController;
class ExtPermissionViewController;

// The first window. When onboarding was passed for this version it opens the main window at once;
// otherwise it runs onboarding: consent, camera and microphone, extension install, then the main window.
// It keeps the windows of the road it started.
class WelcomeWindowController {
public:
    WelcomeWindowController();
    ~WelcomeWindowController();

    QWidget* window() const;
    void showWindow();

    MainWindowController* mainWindowController() const { return mainWindowController_.get(); }
    WelcomeViewController* welcomeViewController() const { return welcome_.get(); }
    ConsentViewController* consentViewController() const { return consent_.get(); }
    CamPermissionViewController* camPermissionViewController() const { return camPermission_.get(); }
    ExtPermissionViewController* extPermissionViewController() const { return extPermission_.get(); }

    // Opens the main window, or raises the one that is already open (a second onboarding run from the
    // menu must not make a second main window).
    void openMainWindow();

private:
    void showConsent();
    void showCameraPermission();
    void showExtensionPermissions();

    std::unique_ptr<WelcomeViewController> welcome_;
    std::unique_ptr<ConsentViewController> consent_;
    std::unique_ptr<CamPermissionViewController> camPermission_;
    std::unique_ptr<ExtPermissionViewController> extPermission_;
    std::unique_ptr<MainWindowController> mainWindowController_;
};

} // namespace velmora
