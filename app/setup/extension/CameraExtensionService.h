#pragma once

#include "app/setup/extension/InstallResult.h"
#include "platform/foundation/Bundle.h"
#include "platform/systemextensions/SystemExtensionRequest.h"

#include <QObject>
#include <functional>
#include <optional>

namespace velmora {

// Installs, replaces, queries and removes the camera extension shipped with the application, and reports
// every answer through one callback. Each screen that asks keeps its own instance.
class CameraExtensionService : public QObject, public platform::SystemExtensionRequestDelegate {
    Q_OBJECT
public:
    using StatusCallback = std::function<void(InstallResult result, const QString& message,
                                              const std::optional<platform::SystemExtensionError>& error)>;

    explicit CameraExtensionService(QObject* parent = nullptr);

    StatusCallback statusCallback;

    struct BundleLookup {
        std::optional<platform::Bundle> bundle;
        std::optional<QString> error; // the folder could not be read
    };
    // The extension shipped beside the application.
    static BundleLookup findBundledExtension();
    // Whether the shipped extension is installed as the user's service (whether or not it runs).
    static bool bundledExtensionIsInstalled();
    // Whether this very version of the shipped extension is installed and running: its camera shows once
    // PipeWire takes it, and installing it again changes nothing.
    static bool bundledExtensionRuns();
    // The name of the application's desktop entry, made with a completed install, removed with the camera.
    static QString desktopEntryIdentifier();

    virtual void requestExtensionProperties();
    virtual void activateExtension();
    // Removes the video capture's scratch files, then asks for the extension's removal. The gallery stays:
    // removing a program must not take the user's photos and videos with it.
    virtual void uninstallAction();

    // The delegate's answers.
    platform::SystemExtensionReplacementAction
    actionForReplacingExtension(platform::SystemExtensionRequest& request,
                                const platform::SystemExtensionProperties& existing,
                                const platform::SystemExtensionProperties& replacement) override;
    void requestNeedsUserApproval(platform::SystemExtensionRequest& request) override;
    void requestDidFinishWithResult(platform::SystemExtensionRequest& request,
                                    platform::SystemExtensionRequestResult result) override;
    void requestDidFailWithError(platform::SystemExtensionRequest& request,
                                 const platform::SystemExtensionError& error) override;
    void requestFoundProperties(platform::SystemExtensionRequest& request,
                                const std::vector<platform::SystemExtensionProperties>& properties) override;

private:
    using Factory = std::shared_ptr<platform::SystemExtensionRequest> (*)(const QString&,
                                                                          platform::DispatchQueue&);
    void submitExtensionRequest(Factory factory);
    void report(InstallResult result, const QString& message,
                const std::optional<platform::SystemExtensionError>& error = std::nullopt);
};

} // namespace velmora
