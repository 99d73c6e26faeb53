#pragma once

#include "platform/systemextensions/ExtensionBundle.h"
#include "platform/systemextensions/SystemExtensionRequest.h"

#include <QString>
#include <functional>
#include <optional>

namespace velmora::platform {

// Installs the camera extension for the user alone, without root: its program and information file are
// copied under $XDG_DATA_HOME/VELMORA/SystemExtensions/<identifier>/ and registered as a systemd user
// unit where a user systemd runs, otherwise as an XDG autostart entry; then it is started. A running copy
// is known by the session-bus name that equals its identifier.
class UserServiceExtensionBackend : public SystemExtensionBackend {
public:
    void perform(const std::shared_ptr<SystemExtensionRequest>& request) override;

    static QString installFolder(const QString& identifier);
    static std::optional<ExtensionBundle> installedBundle(const QString& identifier);
    static SystemExtensionProperties properties(const ExtensionBundle& bundle);
    // A user systemd answers on its private socket in the runtime folder.
    static bool userSystemdRuns();
    static QString unitName(const QString& identifier);
    static QString unitPath(const QString& identifier);
    // The user unit that runs the program as the user's service.
    static QString unitText(const QString& program);
    static QString autostartPath(const QString& identifier);
    static bool isRunning(const QString& identifier);
    // At launch: an installed extension that does not run is started (desktops without autostart, or after
    // it ended). Nothing happens when none is installed.
    static void startInstalledIfNeeded(const QString& identifier);

    // How long a started copy may take to appear, and a stopped one to go.
    static inline int startTimeoutMs = 20000;
    static inline int stopTimeoutMs = 10000;

private:
    static void activate(const std::shared_ptr<SystemExtensionRequest>& request);
    static void deactivate(const std::shared_ptr<SystemExtensionRequest>& request);
    static void install(const std::shared_ptr<SystemExtensionRequest>& request, const ExtensionBundle& source,
                        bool replacing);
};

} // namespace velmora::platform
