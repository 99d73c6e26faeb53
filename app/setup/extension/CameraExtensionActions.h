#pragma once

#include "app/setup/extension/CameraExtensionService.h"

#include <QObject>
#include <functional>

namespace velmora {

// The main window's camera extension actions (its top-menu install and uninstall, the start-up query)
// and its reaction to their outcomes: relaunch after an install, refreshed menu items after an uninstall,
// and, when the uninstall is part of an application update, the download opened and the application ended.
class CameraExtensionActions : public QObject {
    Q_OBJECT
public:
    explicit CameraExtensionActions(QObject* parent = nullptr);

    CameraExtensionService* extensionService() const { return extensionService_; }

    bool willUninstall = false;
    bool mustUpdateToNewVersion = false;

    void installTap();
    void uninstallTap();
    void requestExtensionProperties();
    void handleInstallResult(InstallResult result, const QString& message,
                             const std::optional<platform::SystemExtensionError>& error);

    // What the reactions touch outside this class; each has the application's own behaviour by default.
    std::function<void(const QString& message)> showAlert;
    std::function<void()> updateCameraMenuItems;
    std::function<void(double seconds)> relaunch;
    std::function<void()> terminate;

    static QString failureMessage(const std::optional<platform::SystemExtensionError>& error);
    // The replace and foundProperties outcomes, alike wherever the install was asked from: a line in the
    // debug window, the replacement's in the log too and opened by `replaceLabel`, the asking screen's own.
    static void showExtensionInfo(InstallResult result, const QString& message, const QString& replaceLabel);

private:
    CameraExtensionService* extensionService_;
};

} // namespace velmora
