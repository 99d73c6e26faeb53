/*
 * Collects the devices, supplies the queue that calls to the sources run on, and holds the
 * publishing service while it runs. startService builds the service on this provider; addDevice
 * only records a device and does not itself touch a running service. Sources and devices are plain
 * pointers that the provider does not delete.
 */
#include "platform/cameraextension/CameraExtensionProvider.h"

#include "platform/cameraextension/CameraExtensionDevice.h"
#include "platform/cameraextension/PipeWireCameraService.h"

#include <algorithm>

namespace velmora::platform::camera {

CameraExtensionProvider::CameraExtensionProvider(CameraExtensionProviderSource* source,
                                                 DispatchQueue* clientQueue)
    : source_(source), clientQueue_(clientQueue) {
    // A given client queue is used without being owned; otherwise queue() needs this one, which
    // lives and ends with the provider.
    if (!clientQueue_)
        ownQueue_ =
            std::make_unique<DispatchQueue>(QStringLiteral("com.velmoracamera.cameraextension.provider"));
}

CameraExtensionProvider::~CameraExtensionProvider() {
    // The service was built on this provider, so it goes while the queue and the device list still
    // exist.
    service_.reset();
}

bool CameraExtensionProvider::addDevice(CameraExtensionDevice* device, QString* error) {
    auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    if (!device)
        return fail("The device is missing.");
    // The first test also refuses a device attached to another provider.
    if (device->provider() || std::find(devices_.begin(), devices_.end(), device) != devices_.end())
        return fail("The device was already added.");
    device->attach(this);
    devices_.push_back(device);
    return true;
}

bool CameraExtensionProvider::startService(CameraExtensionProvider& provider) {
    if (provider.service_)
        return true;
    auto service = std::make_unique<PipeWireCameraService>(provider);
    if (!service->start())
        return false;
    // Stored only after a successful start, so a failed one leaves isServiceRunning() false and a
    // later call can try again.
    provider.service_ = std::move(service);
    return true;
}

void CameraExtensionProvider::stopService(CameraExtensionProvider& provider) {
    provider.service_.reset();
}

Properties CameraExtensionProvider::properties(const PropertyKeys& keys) {
    Properties result;
    queue().sync([&] { result = source_->providerPropertiesForProperties(keys); });
    return result;
}

bool CameraExtensionProvider::setProperties(const Properties& properties) {
    bool ok = false;
    queue().sync([&] { ok = source_->setProviderProperties(properties); });
    return ok;
}

} // namespace velmora::platform::camera
