/*
 * Declares the three interfaces an extension implements, one each for the provider, the device and
 * the stream. The layer's classes hold these objects as plain pointers and do not delete them.
 * Property requests travel from those classes to the matching source, and the answers travel back
 * unchanged.
 */
#pragma once

#include "platform/cameraextension/CameraExtensionTypes.h"

#include <vector>

namespace velmora::platform::camera {

// What the camera layer asks of the extension's own objects. The layer calls every operation on its
// provider queue, one at a time.

class CameraExtensionProviderSource {
public:
    virtual ~CameraExtensionProviderSource() = default;
    virtual bool connectClient(const ClientRef& client) = 0;
    virtual void disconnectClient(const ClientRef& client) = 0;
    virtual PropertyKeys availableProperties() const = 0;
    virtual Properties providerPropertiesForProperties(const PropertyKeys& keys) = 0;
    virtual bool setProviderProperties(const Properties& properties) = 0;
};

class CameraExtensionDeviceSource {
public:
    virtual ~CameraExtensionDeviceSource() = default;
    virtual PropertyKeys availableProperties() const = 0;
    virtual Properties devicePropertiesForProperties(const PropertyKeys& keys) = 0;
    virtual bool setDeviceProperties(const Properties& properties) = 0;
};

class CameraExtensionStreamSource {
public:
    virtual ~CameraExtensionStreamSource() = default;
    virtual std::vector<StreamFormat> formats() const = 0;
    virtual PropertyKeys availableProperties() const = 0;
    // An unknown key is the source's to handle, since the layer hands over the whole set
    // unfiltered and returns the map as it came.
    virtual Properties streamPropertiesForProperties(const PropertyKeys& keys) = 0;
    // The map may hold several keys, and one bool answers for them together.
    virtual bool setStreamProperties(const Properties& properties) = 0;
    virtual bool authorizedToStartStreamForClient(const ClientRef& client) = 0;
    virtual bool startStream() = 0;
    virtual bool stopStream() = 0;
};

} // namespace velmora::platform::camera
