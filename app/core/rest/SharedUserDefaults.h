#pragma once

#include "platform/foundation/ContractNames.h"
#include "platform/foundation/UserDefaults.h"

#include <memory>

namespace velmora {

// The settings the application shares with the camera extension: the client identifier both meet under
// at the signaling server, and the start-camera-on-launch choice. The application creates and writes
// them; the extension only reads.
class SharedUserDefaults {
public:
    static inline const QString webRtcClientIdKey = contract::sharedSettings::webRtcClientId;
    static inline const QString startCameraOnLaunchKey = contract::sharedSettings::startCameraOnLaunch;

    // A new handle on the shared suite on every call; null when it cannot be opened.
    static std::unique_ptr<platform::UserDefaults> suite();

    // Creates the keys that are missing; an existing value is never replaced, whatever its type.
    static void registerDefaults();

    struct ToggleResult {
        bool value;  // the choice now in force
        bool stored; // false when the suite could not be opened and nothing changed
    };
    // Negates the stored choice. When the suite cannot be opened nothing is stored and the failure is
    // reported, so that the caller does not announce a change that never happened.
    static ToggleResult toggleStartCameraOnLaunch();

    // The stored choice; true when the suite cannot be opened (the menu then shows it on).
    static bool startCameraOnLaunch();
};

} // namespace velmora
