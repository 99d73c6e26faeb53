#pragma once

#include <QString>

namespace velmora::platform {

// The camera extension as a program of its own, shipped next to the application. Until the full install
// flow exists the application starts it itself when no copy runs.
class ExtensionProcess {
public:
    static QString programName() { return QStringLiteral("VelmoraCameraExtension"); }
    // The extension program next to the running application; empty when it is not there.
    static QString programPath();
    // True when a copy owns the extension's session-bus name.
    static bool isRunning();
    // Starts the program detached (no shell) unless a copy runs. False when it could not be started.
    static bool startIfNeeded();
};

} // namespace velmora::platform
