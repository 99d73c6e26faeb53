#pragma once

#include "app/setup/extension/CameraExtensionService.h"
#include "app/setup/onboarding/OnboardingWindow.h"

#include <QObject>
#include <functional>
#include <memory>

namespace velmora {

// Onboarding's last step: installs the camera extension (or lets the user skip it), reports the outcome
// and, once the installation completed, relaunches the application with the camera in place.
class ExtPermissionViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool blurred READ blurred NOTIFY blurredChanged)
    Q_PROPERTY(bool runsBesideApplication READ runsBesideApplication NOTIFY runsBesideApplicationChanged)
public:
    ExtPermissionViewController();
    ~ExtPermissionViewController() override;

    OnboardingWindow* window() const { return window_.get(); }
    CameraExtensionService* extensionService() const { return extensionService_; }
    bool blurred() const { return blurred_; }
    // The camera runs (started beside the application, as a local run does) but is not installed: the
    // step says so, and its install registers the running camera to start with the session.
    bool runsBesideApplication() const { return runsBeside_; }

    // Opens the main window; given by the welcome window, which keeps it.
    std::function<void()> openMainWindow;
    // What the outcomes reach outside the step; the application's own behaviour by default.
    std::function<void(double seconds)> relaunch;
    std::function<bool(const QString& text)> showOkAlert;
    std::function<void()> terminate;

    Q_INVOKABLE void didClickContinue();
    Q_INVOKABLE void didClickSkipInstall();

    void viewDidAppear();
    // Asks again whether the camera runs and is installed; also whenever the extension comes or goes.
    void refreshPresence();
    void startExtensionInstall();
    void finishOnboarding();
    void handleInstallResult(InstallResult result, const QString& message,
                             const std::optional<platform::SystemExtensionError>& error);

signals:
    void blurredChanged();
    void runsBesideApplicationChanged();

private:
    void setBlurred(bool blurred);

    CameraExtensionService* extensionService_;
    std::unique_ptr<OnboardingWindow> window_;
    bool blurred_ = false;
    bool installed_ = false;
    bool runsBeside_ = false;
};

} // namespace velmora
