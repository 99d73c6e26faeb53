#pragma once

#include "platform/cameraextension/CameraExtensionTypes.h"
#include "platform/cameraextension/PixelBuffer.h"

#include <QString>
#include <cstdint>

namespace velmora::extension {

class WebRTCSessionControlling;

// What a stream asks of the device that made it. The device hands itself to its streams as this, so a
// stream never needs the device's own type: the link runs one way, from the device down.
class CameraStreamOwner {
public:
    virtual ~CameraStreamOwner() = default;

    virtual void startStreaming() = 0;
    virtual void stopStreaming() = 0;
    virtual void startStreamingSink(const platform::camera::ClientRef& client) = 0;
    virtual void stopStreamingSink() = 0;
    virtual uint32_t streamingCounter() const = 0;

    virtual void postStatusText(const QString& text) const = 0;
    virtual void postNotification(const QString& name) const = 0;

    virtual WebRTCSessionControlling* webRTCSession() const = 0;
    virtual bool webRTCClientIsConnected() const = 0;
    virtual void setGlobalCVPixelBuffer(platform::camera::PixelBufferRef buffer) = 0;
};

} // namespace velmora::extension
