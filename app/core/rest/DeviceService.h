#pragma once

#include "platform/avfoundation/CaptureDeviceDiscovery.h"

#include <QString>
#include <optional>
#include <vector>

namespace velmora {

// Levels of the system log, passed through unchanged.
enum class OSLogType { default_, info, debug, error, fault };

// Whether the virtual camera is among the system's video devices, and the application-wide log call that
// reports an event to the debug window, the system log and the log file at once.
class DeviceService {
public:
    DeviceService() = delete;

    // True when a video device whose name contains "velmora" (any case) is listed. Asks the system on
    // every read and logs what it found.
    static bool extensionIsActive();
    // Why the camera is not listed, as the log says it: restarting (its program runs, or it is installed as
    // the user's service, which starts it again), away (listed before in this process, started from outside
    // the service) or not installed.
    static QString cameraAbsenceReason(bool listedBefore);

    static void log(const QString& info, const QString& location, OSLogType level = OSLogType::default_);

    static std::vector<platform::CaptureDevice> discoverVideoDevices();
    static std::optional<platform::CaptureDevice> frontFaceTimeCamera();

    // "🏳️‍🌈 ", built from its code points.
    static QString debugMarker();
};

} // namespace velmora
