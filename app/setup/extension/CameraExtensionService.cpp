/*
 * Submits activation, deactivation and property requests for the camera extension shipped with the
 * application, and acts as the delegate that receives their outcomes. All three go through
 * submitExtensionRequest(), which finds the bundle and hands the request to the shared manager.
 * The delegate methods turn each answer into an InstallResult and pass it to statusCallback
 * through report(). Separate static checks compare the shipped extension with the one installed as
 * a user service.
 */
#include "app/setup/extension/CameraExtensionService.h"

#include "app/mainwindow/capture/CameraVM.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/systemextensions/ExtensionBundle.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

namespace velmora {

CameraExtensionService::CameraExtensionService(QObject* parent) : QObject(parent) {}

CameraExtensionService::BundleLookup CameraExtensionService::findBundledExtension() {
    const auto lookup = platform::ExtensionBundles::findBundled();
    BundleLookup result;
    result.error = lookup.error;
    if (lookup.bundle)
        result.bundle = lookup.bundle->toBundle();
    return result;
}

namespace {
// The shipped extension, and the user's service installed under its identifier (none when either is missing).
struct ShippedAndInstalled {
    std::optional<platform::ExtensionBundle> shipped;
    std::optional<platform::ExtensionBundle> installed;
};
ShippedAndInstalled shippedAndInstalled() {
    ShippedAndInstalled found;
    found.shipped = platform::ExtensionBundles::findBundled().bundle;
    // The installed one is looked up by the shipped identifier, so `installed` can hold a value
    // only when `shipped` does. bundledExtensionRuns() depends on this when it dereferences
    // `shipped` after testing `installed` alone.
    if (found.shipped)
        found.installed = platform::UserServiceExtensionBackend::installedBundle(found.shipped->identifier);
    return found;
}
} // namespace

// Any installed version counts here, even one that differs from the shipped one;
// bundledExtensionRuns() is the stricter check.
bool CameraExtensionService::bundledExtensionIsInstalled() {
    return shippedAndInstalled().installed.has_value();
}

bool CameraExtensionService::bundledExtensionRuns() {
    const auto [shipped, installed] = shippedAndInstalled();
    // Both version fields must match and the service must be running. With 1.2 shipped and 1.1
    // still running, the answer is false.
    return installed && installed->version == shipped->version &&
           installed->shortVersion == shipped->shortVersion &&
           platform::UserServiceExtensionBackend::isRunning(shipped->identifier);
}

// The factory decides the kind of request; the rest is the same for all. When the lookup fails or
// the identifier is empty, nothing is submitted and no status is reported.
void CameraExtensionService::submitExtensionRequest(Factory factory) {
    const auto lookup = findBundledExtension();
    if (lookup.error || !lookup.bundle)
        return;
    const QString identifier = lookup.bundle->bundleIdentifier();
    if (identifier.isEmpty())
        return;
    auto request = factory(identifier, platform::DispatchQueue::main());
    // The delegate is attached before submission so that no answer can come before there is
    // someone to receive it.
    request->setDelegate(this, this);
    platform::SystemExtensionManager::shared().submitRequest(request);
}

void CameraExtensionService::requestExtensionProperties() {
    submitExtensionRequest(&platform::SystemExtensionRequest::propertiesRequest);
}

void CameraExtensionService::activateExtension() {
    submitExtensionRequest(&platform::SystemExtensionRequest::activationRequest);
}

void CameraExtensionService::uninstallAction() {
    // Exactly the video capture's scratch files; the gallery stays.
    const QString folder = platform::Folders::documents();
    const QDir documents(folder);
    // The empty check matters: a QDir built from an empty path means the current directory, and
    // matching files there would be deleted instead.
    const QStringList scratchFiles =
        folder.isEmpty() ? QStringList() : documents.entryList(CameraVM::scratchFileFilters(), QDir::Files);
    for (const QString& name : scratchFiles) {
        QFile scratch(documents.filePath(name));
        // A file that vanished since the listing is not an error. A failed removal is logged and
        // does not hold up the deactivation request.
        if (scratch.exists() && !scratch.remove())
            Log::error("CameraExtensionService", "uninstallAction()",
                       {scratch.fileName() + QStringLiteral(": ") + scratch.errorString()});
    }
    submitExtensionRequest(&platform::SystemExtensionRequest::deactivationRequest);
}

void CameraExtensionService::report(InstallResult result, const QString& message,
                                    const std::optional<platform::SystemExtensionError>& error) {
    if (statusCallback)
        statusCallback(result, message, error);
}

// Always agrees to the replacement, whichever version is newer; the versions are used only for the
// message.
platform::SystemExtensionReplacementAction
CameraExtensionService::actionForReplacingExtension(platform::SystemExtensionRequest&,
                                                    const platform::SystemExtensionProperties& existing,
                                                    const platform::SystemExtensionProperties& replacement) {
    const QString message = QStringLiteral("Replacing extension version ") + existing.bundleShortVersion +
                            QStringLiteral(" with ") + replacement.bundleShortVersion;
    Log::out({message});
    report(InstallResult::replace, message);
    return platform::SystemExtensionReplacementAction::replace;
}

// Reported as info, which CameraExtensionActions writes to the debug window without raising an
// alert.
void CameraExtensionService::requestNeedsUserApproval(platform::SystemExtensionRequest&) {
    report(InstallResult::info, QStringLiteral("Extension needs user approval."));
}

// Installing and removing the desktop entry both take the name from here, so the removal addresses
// the same entry that was installed.
QString CameraExtensionService::desktopEntryIdentifier() {
    return platform::DistributedNotificationCenter::busName(
        platform::DistributedNotificationCenter::Program::Application);
}

// The entry is added only once an activation has completed, not while it waits for a reboot. A
// deactivation removes it with either result. Property requests leave it alone.
void CameraExtensionService::requestDidFinishWithResult(platform::SystemExtensionRequest& request,
                                                        platform::SystemExtensionRequestResult result) {
    // The application's entry in the desktop's list comes and goes with the camera.
    if (request.kind() == platform::SystemExtensionRequest::Kind::activation &&
        result == platform::SystemExtensionRequestResult::completed)
        platform::DesktopEntry::install(desktopEntryIdentifier(), QStringLiteral("VELMORA CAMERA"),
                                        QCoreApplication::applicationFilePath(),
                                        QImage(QStringLiteral(":/app/Vl-status-icon.png")));
    else if (request.kind() == platform::SystemExtensionRequest::Kind::deactivation)
        platform::DesktopEntry::remove(desktopEntryIdentifier());
    // Any result other than completed is reported as waiting for a reboot.
    if (result == platform::SystemExtensionRequestResult::completed)
        report(InstallResult::completed, QStringLiteral("Finished with result: Completed"));
    else
        report(InstallResult::willCompleteAfterReboot,
               QStringLiteral("Finished with result: Will Complete After Reboot"));
}

void CameraExtensionService::requestDidFailWithError(platform::SystemExtensionRequest&,
                                                     const platform::SystemExtensionError& error) {
    // The message is just a prefix; the reason travels in the error, from which
    // CameraExtensionActions::failureMessage() builds the alert text.
    report(InstallResult::failed, QStringLiteral("Error:"), error);
}

void CameraExtensionService::requestFoundProperties(
    platform::SystemExtensionRequest&, const std::vector<platform::SystemExtensionProperties>& properties) {
    for (const auto& entry : properties) {
        // Reports the first entry that is fully in use and stops. Given 1.0 being uninstalled and
        // 1.1 enabled, it reports "1.1"; when no entry qualifies, nothing is reported.
        if (entry.isEnabled && !entry.isAwaitingUserApproval && !entry.isUninstalling) {
            report(InstallResult::foundProperties, entry.bundleShortVersion);
            return;
        }
    }
}

} // namespace velmora
