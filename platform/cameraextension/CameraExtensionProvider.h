#pragma once

#include "platform/cameraextension/CameraExtensionSources.h"
#include "platform/dispatch/DispatchQueue.h"

#include <memory>
#include <vector>

namespace velmora::platform::camera {

class CameraExtensionDevice;
class PipeWireCameraService;

// The extension's entry into the camera system. Devices added to it are published as PipeWire nodes once
// the service starts; client and stream events reach the sources on the provider queue.
class CameraExtensionProvider {
public:
    // Without a client queue the layer uses a serial queue of its own.
    CameraExtensionProvider(CameraExtensionProviderSource* source, DispatchQueue* clientQueue = nullptr);
    ~CameraExtensionProvider();
    CameraExtensionProvider(const CameraExtensionProvider&) = delete;
    CameraExtensionProvider& operator=(const CameraExtensionProvider&) = delete;

    CameraExtensionProviderSource* source() const { return source_; }
    DispatchQueue& queue() { return clientQueue_ ? *clientQueue_ : *ownQueue_; }
    const std::vector<CameraExtensionDevice*>& devices() const { return devices_; }

    bool addDevice(CameraExtensionDevice* device, QString* error = nullptr);

    // Publishes the devices on PipeWire. False (with the reason logged) when PipeWire cannot be reached;
    // the provider keeps working without publishing.
    static bool startService(CameraExtensionProvider& provider);
    // Withdraws the nodes; the devices stay.
    static void stopService(CameraExtensionProvider& provider);
    bool isServiceRunning() const { return service_ != nullptr; }

    Properties properties(const PropertyKeys& keys);
    bool setProperties(const Properties& properties);

private:
    CameraExtensionProviderSource* source_;
    DispatchQueue* clientQueue_;
    std::unique_ptr<DispatchQueue> ownQueue_;
    std::vector<CameraExtensionDevice*> devices_;
    std::unique_ptr<PipeWireCameraService> service_;
};

} // namespace velmora::platform::camera
