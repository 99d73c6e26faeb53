/*
 * Holds the identity of a virtual camera and ties its streams to it, between a provider above and
 * the extension's source object below. Property reads and writes go to the source, through the
 * provider's queue once a provider is attached. The device owns neither its source nor its
 * streams, so both must outlive their use here.
 */
#include "platform/cameraextension/CameraExtensionDevice.h"

#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/cameraextension/CameraExtensionStream.h"

#include <algorithm>

namespace velmora::platform::camera {

CameraExtensionDevice::CameraExtensionDevice(QString localizedName, QUuid deviceID, QString legacyDeviceID,
                                             CameraExtensionDeviceSource* source)
    : localizedName_(std::move(localizedName)), deviceID_(deviceID),
      legacyDeviceID_(std::move(legacyDeviceID)), source_(source) {}

bool CameraExtensionDevice::addStream(CameraExtensionStream* stream, QString* error) {
    auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    if (!stream)
        return fail("The stream is missing.");
    if (stream->device())
        return fail("The stream already belongs to a device.");
    // Catches a second stream object with an equal identifier, which the device() check cannot see
    // because that object is still unattached.
    if (std::any_of(streams_.begin(), streams_.end(),
                    [&](CameraExtensionStream* s) { return s->streamID() == stream->streamID(); }))
        return fail("A stream with this identifier was already added.");
    stream->attach(this);
    streams_.push_back(stream);
    return true;
}

Properties CameraExtensionDevice::properties(const PropertyKeys& keys) {
    Properties result;
    // Before a provider is attached there is no queue to wait on, so the source is called straight
    // on the caller's thread.
    if (provider_)
        provider_->queue().sync([&] { result = source_->devicePropertiesForProperties(keys); });
    else
        result = source_->devicePropertiesForProperties(keys);
    return result;
}

bool CameraExtensionDevice::setProperties(const Properties& properties) {
    bool ok = false;
    if (provider_)
        provider_->queue().sync([&] { ok = source_->setDeviceProperties(properties); });
    else
        ok = source_->setDeviceProperties(properties);
    return ok;
}

} // namespace velmora::platform::camera
