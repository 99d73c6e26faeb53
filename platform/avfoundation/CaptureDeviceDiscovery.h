#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace velmora::platform {

struct CaptureDevice {
    QString localizedName; // as the system names it
    QString uniqueID;
};

// The video capture devices the system lists: the PipeWire video sources (named by their node
// description, identified by their node name), or Qt Multimedia's cameras where PipeWire does not run.
// Each call asks again; nothing is cached.
class CaptureDeviceDiscovery {
public:
    using Source = std::function<std::vector<CaptureDevice>()>;

    static std::vector<CaptureDevice> videoDevices();
    // The microphones: PipeWire audio sources, or Qt Multimedia's audio inputs where PipeWire does not run.
    static std::vector<CaptureDevice> audioDevices();

    // Replaces the system's list (an empty source restores it). For unit tests of code that reads devices.
    static void setSource(Source source);
};

} // namespace velmora::platform
