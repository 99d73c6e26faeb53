/*
 * Starts camera extension requests and reacts to their outcomes. The tap methods pass straight to
 * CameraExtensionService, whose statusCallback brings each result back to handleInstallResult(). A
 * completed result does not say which request it belongs to, so willUninstall, set by
 * uninstallTap(), tells an uninstall from an install, and mustUpdateToNewVersion then picks
 * between refreshing the menu and leaving for the download page. Effects outside the class go
 * through replaceable function members.
 */
#include "app/setup/extension/CameraExtensionActions.h"

#include "app/core/rest/DeviceService.h"
#include "app/core/rest/ShellRequests.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Log.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <cstdio>

namespace velmora {

using namespace std::chrono_literals;

CameraExtensionActions::CameraExtensionActions(QObject* parent)
    : QObject(parent), extensionService_(new CameraExtensionService(this)) {
    // These defaults can be replaced or emptied from outside, which is why handleInstallResult()
    // tests each one before calling it.
    showAlert = [](const QString& message) {
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("VELMORA CAMERA"), message, QMessageBox::Ok);
        alert.setObjectName(QStringLiteral("extensionAlert"));
        alert.exec();
    };
    updateCameraMenuItems = [] { shellrequests::updateCameraMenuItems(); };
    relaunch = [](double seconds) { UserSessionManager::shared().relaunch(seconds); };
    terminate = [] { platform::Application::shared().terminate(); };
    // Capturing plain `this` relies on the service being a child of this object and being deleted
    // along with it.
    extensionService_->statusCallback = [this](InstallResult result, const QString& message,
                                               const std::optional<platform::SystemExtensionError>& error) {
        handleInstallResult(result, message, error);
    };
}

void CameraExtensionActions::installTap() {
    extensionService_->activateExtension();
}

void CameraExtensionActions::uninstallTap() {
    // Set before the request goes out, so that it already holds when the result arrives; otherwise
    // a finished uninstall would be taken for an install and relaunch the application.
    willUninstall = true;
    extensionService_->uninstallAction();
}

void CameraExtensionActions::requestExtensionProperties() {
    extensionService_->requestExtensionProperties();
}

// Recognises the wrong-location error by a phrase in its English description and swaps in
// instructions. Other descriptions pass through unchanged, and no error at all gives an empty
// string.
QString CameraExtensionActions::failureMessage(const std::optional<platform::SystemExtensionError>& error) {
    const QString description = error ? error->localizedDescription : QString();
    if (description.contains(QLatin1String("Applications folder")))
        return QStringLiteral(
            "Please ensure the VELMORA Camera is located in the \"Applications\" folder. If "
            "not, move it there and then relaunch the app. Thank you!");
    return description;
}

void CameraExtensionActions::handleInstallResult(InstallResult result, const QString& message,
                                                 const std::optional<platform::SystemExtensionError>& error) {
    UserSessionManager::shared().showDebugInfo(capitalizedRawValue(result) + QLatin1Char(' ') + message +
                                                   QLatin1Char(' ') +
                                                   (error ? error->localizedDescription : QString()),
                                               std::nullopt);
    // The queued blocks below may run after this object is gone. The guarded pointer then reads
    // null and they do nothing.
    QPointer<CameraExtensionActions> self(this);
    switch (result) {
    case InstallResult::info:
        break;
    case InstallResult::failed:
        if (showAlert)
            showAlert(failureMessage(error));
        break;
    case InstallResult::completed:
        // Queued, so the service's callback returns before a relaunch or termination starts.
        platform::DispatchQueue::main().async([self] {
            if (!self)
                return;
            if (!self->willUninstall) {
                if (self->relaunch)
                    self->relaunch(0.5);
                return;
            }
            if (!self->mustUpdateToNewVersion) {
                // The menu refresh waits two seconds, while willUninstall is cleared at once, so
                // an install finishing within that time is already treated as an install.
                platform::DispatchQueue::main().asyncAfter(2000ms, [self] {
                    if (self && self->updateCameraMenuItems)
                        self->updateCameraMenuItems();
                });
                self->willUninstall = false;
                return;
            }
            const QUrl download(platform::AppConfig::shared().required(platform::config::linksDownloadPage),
                                QUrl::StrictMode);
            // An invalid address, or one without a scheme such as "host/page", is not opened; the
            // application still terminates below.
            if (download.isValid() && !download.isRelative())
                platform::Workspace::openUrl(download);
            self->willUninstall = false;
            if (self->terminate)
                self->terminate();
        });
        break;
    case InstallResult::willCompleteAfterReboot:
        platform::DispatchQueue::main().async([self, message] {
            if (self && self->showAlert)
                self->showAlert(message);
        });
        break;
    case InstallResult::replace:
    case InstallResult::foundProperties:
        showExtensionInfo(result, message,
                          QString::fromUtf8("\xF0\x9F\x94\x81 extension replacement info: "));
        break;
    }
}

void CameraExtensionActions::showExtensionInfo(InstallResult result, const QString& message,
                                               const QString& replaceLabel) {
    // A replacement is logged and shown under the caller's label, while found properties go to the
    // debug window alone. Other results are ignored.
    if (result == InstallResult::replace) {
        const QString line = replaceLabel + message;
        Log::out({line});
        UserSessionManager::shared().showDebugInfo(std::nullopt, line);
    } else if (result == InstallResult::foundProperties) {
        UserSessionManager::shared().showDebugInfo(
            std::nullopt, QString::fromUtf8("\xF0\x9F\x91\xBB found camera with version ") + message);
    }
}

} // namespace velmora
