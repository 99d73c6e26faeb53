/*
 * Declares a stream source that takes video in from a client and passes its start and stop on to
 * the device that made it. The object owns its platform stream but borrows the device, the owner
 * and the notification center, so those must outlive its use of them. The format is constant,
 * while the state that calls can change sits behind a mutex.
 */
#pragma once

#include "platform/cameraextension/CameraExtensionSources.h"
#include "platform/cameraextension/CameraExtensionStream.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <mutex>

namespace velmora::platform {
class DistributedNotificationCenter;
}

namespace velmora::extension {

class CameraStreamOwner;

// The sink stream "VELMORA.Stream.Video.Sink" that a client can write video into.
class CameraStreamSink final : public platform::camera::CameraExtensionStreamSource {
public:
    CameraStreamSink(const QString& localizedName, const QUuid& streamID,
                     const platform::camera::StreamFormat& streamFormat,
                     platform::camera::CameraExtensionDevice& device,
                     platform::DistributedNotificationCenter& center, CameraStreamOwner* owner = nullptr);

    // Ownership stays here: the pointer is good for as long as this object lives.
    platform::camera::CameraExtensionStream* stream() const { return stream_.get(); }
    platform::camera::ClientRef client() const;

    std::vector<platform::camera::StreamFormat> formats() const override { return {_streamFormat}; }
    platform::camera::PropertyKeys availableProperties() const override;
    platform::camera::Properties
    streamPropertiesForProperties(const platform::camera::PropertyKeys& keys) override;
    bool setStreamProperties(const platform::camera::Properties& properties) override;
    bool authorizedToStartStreamForClient(const platform::camera::ClientRef& client) override;
    bool startStream() override;
    bool stopStream() override;

private:
    // The device that made this stream; without one the stream reports it and does nothing.
    CameraStreamOwner* owner() const;

    std::unique_ptr<platform::camera::CameraExtensionStream> stream_;
    platform::camera::CameraExtensionDevice& device_;
    // May be null, which is the constructor's default; owner() reports that case before returning
    // it.
    CameraStreamOwner* const owner_;
    const platform::camera::StreamFormat _streamFormat;
    platform::DistributedNotificationCenter& center_;
    // Guards activeFormatIndex and client_; mutable so that the const client() can lock it.
    mutable std::mutex mutex_;
    int activeFormatIndex = 0;
    platform::camera::ClientRef client_;
};

} // namespace velmora::extension
