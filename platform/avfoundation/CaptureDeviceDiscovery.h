#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace velmora::platform {

struct CaptureDevice {
    QString localizedName; // as the system names it
    QString uniqueID;
};

// The video capture devices the system lists: on Linux the PipeWire video sources as Qt Multimedia sees
// them (their node description is the name). Each call asks again; nothing is cached.
class CaptureDeviceDiscovery {
public:
    using Source = std::function<std::vector<CaptureDevice>()>;

    static std::vector<CaptureDevice> videoDevices();

    // Replaces the system's list (an empty source restores it). For unit tests of code that reads devices.
    static void setSource(Source source);
};

} // namespace velmora::platform
