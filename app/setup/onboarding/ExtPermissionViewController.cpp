/*
 * Drives the extension install and turns its outcomes into alerts, a relaunch or the end of
 * onboarding. A click leads to startExtensionInstall, which either finishes at once or blurs the
 * step and asks the service to activate the extension; the service answers through statusCallback,
 * which ends in handleInstallResult. Separately, the presence watcher and viewDidAppear call
 * refreshPresence to keep installed_ and runsBeside_ current. Skipping and finding the camera
 * already in place share finishOnboarding, while a completed install relaunches instead.
 */
#include "app/setup/onboarding/ExtPermissionViewController.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/setup/extension/CameraExtensionActions.h"
#include "app/setup/onboarding/OnboardingAlerts.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/systemextensions/ExtensionPresence.h"

#include <QApplication>
#include <cstdio>

namespace velmora {

ExtPermissionViewController::ExtPermissionViewController()
    : extensionService_(new CameraExtensionService(this)) {
    // These defaults are plain function members, so a caller can replace them after construction;
    // the code that uses them also accepts empty ones.
    relaunch = [](double seconds) { UserSessionManager::shared().relaunch(seconds); };
    showOkAlert = [](const QString& text) { return onboarding::showOkAlert(text); };
    terminate = [] { platform::Application::shared().terminate(); };
    extensionService_->statusCallback = [this](InstallResult result, const QString& message,
                                               const std::optional<platform::SystemExtensionError>& error) {
        handleInstallResult(result, message, error);
    };
    auto* presence =
        new platform::ExtensionPresence(platform::DistributedNotificationCenter::busName(
                                            platform::DistributedNotificationCenter::Program::Extension),
                                        this);
    connect(presence, &platform::ExtensionPresence::changed, this, [this, presence] {
        refreshPresence();
        // The watcher is told it has settled just when the device service and the ownership of the
        // bus name agree on whether the extension runs.
        if (DeviceService::extensionIsActive() == presence->nameOwned())
            presence->settled();
    });
    // Made once this object is complete: the view reads its properties as it is built.
    window_ = std::make_unique<OnboardingWindow>(QStringLiteral("extPermissionWindow"),
                                                 QStringLiteral("ExtPermissionView.qml"), this);
}

ExtPermissionViewController::~ExtPermissionViewController() = default;

void ExtPermissionViewController::setBlurred(bool blurred) {
    if (blurred_ == blurred)
        return;
    blurred_ = blurred;
    emit blurredChanged();
}

void ExtPermissionViewController::viewDidAppear() {
    extensionService_->requestExtensionProperties();
    refreshPresence();
}

void ExtPermissionViewController::refreshPresence() {
    installed_ = CameraExtensionService::bundledExtensionIsInstalled();
    // True for a camera that is active but not installed. Once installed it is false, whether or
    // not the camera runs.
    const bool beside = !installed_ && DeviceService::extensionIsActive();
    // installed_ has been updated by now even when no signal follows; the signal concerns
    // runsBeside_ alone.
    if (beside == runsBeside_)
        return;
    runsBeside_ = beside;
    emit runsBesideApplicationChanged();
}

void ExtPermissionViewController::didClickContinue() {
    startExtensionInstall();
}

void ExtPermissionViewController::didClickSkipInstall() {
    finishOnboarding();
}

void ExtPermissionViewController::startExtensionInstall() {
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_open_setings_continue"));
    // Installed and running: nothing to do. Running but not installed (started beside the application):
    // installing registers it, so it starts with the session too.
    refreshPresence();
    if (installed_ && DeviceService::extensionIsActive()) {
        finishOnboarding();
        return;
    }
    // Set before the request, so that an outcome reported during the call can still clear it.
    setBlurred(true);
    extensionService_->activateExtension();
}

// Also the road for skipping, so the passed flag does not prove that the extension is installed.
// The main window is asked for before this one is hidden.
void ExtPermissionViewController::finishOnboarding() {
    if (openMainWindow)
        openMainWindow();
    onboarding::setDidPassOnboarding(true);
    window_->orderOut();
}

void ExtPermissionViewController::handleInstallResult(
    InstallResult result, const QString& message,
    const std::optional<platform::SystemExtensionError>& error) {
    const QString separator = QStringLiteral(" ::: ");
    // Logged for every result before the switch, since some branches relaunch or terminate.
    // Without an error its field is left empty.
    DeviceService::log(QStringLiteral("=========") + separator + capitalizedRawValue(result) + separator +
                           message + separator + (error ? error->localizedDescription : QString()) +
                           separator + QStringLiteral("========="),
                       QStringLiteral("viewDidLoad()"), OSLogType::fault);
    switch (result) {
    case InstallResult::completed:
        refreshPresence();
        // Stored before the relaunch is requested, so that the next start can find onboarding
        // passed. The blur is left on, as the application is about to go.
        onboarding::setDidPassOnboarding(true);
        if (relaunch)
            relaunch(0.5);
        return;
    case InstallResult::failed:
        // The default alert blocks until it is closed, so the step stays blurred behind it and
        // becomes usable afterwards.
        if (showOkAlert)
            showOkAlert(CameraExtensionActions::failureMessage(error));
        setBlurred(false);
        break;
    case InstallResult::info:
        setBlurred(false);
        break;
    case InstallResult::willCompleteAfterReboot:
        // The order of the conditions matters: the alert is shown first, and terminate is reached
        // only if it returned true. The passed flag is not written here.
        if (showOkAlert && showOkAlert(QStringLiteral("Please reboot system for changes to take effect.")) &&
            terminate)
            terminate();
        break;
    case InstallResult::replace:
    case InstallResult::foundProperties:
        // These results only pass on information about the extension; neither the blur nor the
        // passed flag changes.
        CameraExtensionActions::showExtensionInfo(result, message,
                                                  QString::fromUtf8("\xF0\x9F\x94\x81 replace info: "));
        break;
    }
}

} // namespace velmora
