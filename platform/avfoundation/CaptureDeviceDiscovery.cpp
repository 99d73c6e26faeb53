#include "platform/avfoundation/CaptureDeviceDiscovery.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <mutex>

namespace velmora::platform {

namespace {
std::mutex sourceMutex;
CaptureDeviceDiscovery::Source& replacement() {
    static CaptureDeviceDiscovery::Source source;
    return source;
}
} // namespace

std::vector<CaptureDevice> CaptureDeviceDiscovery::videoDevices() {
    {
        std::lock_guard lock(sourceMutex);
        if (replacement())
            return replacement()();
    }
    std::vector<CaptureDevice> devices;
    for (const QCameraDevice& camera : QMediaDevices::videoInputs())
        devices.push_back({camera.description(), QString::fromUtf8(camera.id())});
    return devices;
}

void CaptureDeviceDiscovery::setSource(Source source) {
    std::lock_guard lock(sourceMutex);
    replacement() = std::move(source);
}

} // namespace velmora::platform
