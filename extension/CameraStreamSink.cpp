/*
 * Offers clients a stream they write video into, and turns the platform's start and stop calls
 * into calls on the device behind CameraStreamOwner. Authorization has to come first: it stores
 * the client that startStream later hands to startStreamingSink. That client and the format index
 * are shared state under one mutex, while the format itself is fixed at construction. Without an
 * owner, start and stop post a status text and still report success.
 */
#include "extension/CameraStreamSink.h"

#include "extension/CameraStreamOwner.h"
#include "extension/ExtensionNotifications.h"
#include "platform/cameraextension/CameraExtensionDevice.h"
#include "platform/foundation/Log.h"

namespace velmora::extension {

using namespace platform::camera;

CameraStreamSink::CameraStreamSink(const QString& localizedName, const QUuid& streamID,
                                   const StreamFormat& streamFormat, CameraExtensionDevice& device,
                                   platform::DistributedNotificationCenter& center, CameraStreamOwner* owner)
    : device_(device), owner_(owner), _streamFormat(streamFormat), center_(center) {
    // Built in the body, once the other members are ready, because the stream is handed this as
    // its source.
    stream_ = std::make_unique<CameraExtensionStream>(localizedName, streamID, StreamDirection::Sink,
                                                      StreamClockType::HostTime, this);
}

CameraStreamOwner* CameraStreamSink::owner() const {
    if (!owner_)
        postStatusText(center_,
                       QStringLiteral("❌ Unexpected source type ") + describeSource(device_.source()));
    return owner_;
}

// Returns a copy of the reference taken under the lock, so the caller can go on using it while
// another authorization replaces client_.
ClientRef CameraStreamSink::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}

PropertyKeys CameraStreamSink::availableProperties() const {
    return {PropertyKey::streamActiveFormatIndex,       PropertyKey::streamFrameDuration,
            PropertyKey::streamSinkBufferQueueSize,     PropertyKey::streamSinkBuffersRequiredForStartup,
            PropertyKey::streamSinkBufferUnderrunCount, PropertyKey::streamSinkEndOfData};
}

Properties CameraStreamSink::streamPropertiesForProperties(const PropertyKeys& keys) {
    Properties result;
    // formats() lists a single format, so 0 is its index.
    if (keys.contains(PropertyKey::streamActiveFormatIndex))
        result.insert(PropertyKey::streamActiveFormatIndex, 0);
    if (keys.contains(PropertyKey::streamFrameDuration))
        result.insert(PropertyKey::streamFrameDuration, QVariant::fromValue(_streamFormat.minFrameDuration));
    if (keys.contains(PropertyKey::streamSinkBufferQueueSize))
        result.insert(PropertyKey::streamSinkBufferQueueSize, 1);
    if (keys.contains(PropertyKey::streamSinkBuffersRequiredForStartup))
        result.insert(PropertyKey::streamSinkBuffersRequiredForStartup, 1);
    return result;
}

bool CameraStreamSink::setStreamProperties(const Properties& properties) {
    std::lock_guard lock(mutex_);
    if (properties.contains(PropertyKey::streamActiveFormatIndex)) {
        activeFormatIndex = properties.value(PropertyKey::streamActiveFormatIndex).toInt();
        if (activeFormatIndex > 0)
            Log::system(Log::Level::error, QStringLiteral("Invalid index"));
    }
    return true;
}

// Accepts whoever asks and keeps the latest one; stopStream does not clear it, so client() still
// returns it after a stop.
bool CameraStreamSink::authorizedToStartStreamForClient(const ClientRef& client) {
    std::lock_guard lock(mutex_);
    client_ = client;
    return true;
}

bool CameraStreamSink::startStream() {
    CameraStreamOwner* source = owner();
    if (!source)
        return true;
    // Null until a client has been authorized, and then the start ends here, still reporting
    // success. The mutex is released again before the owner is called, so the owner may call
    // client() without a deadlock.
    const ClientRef authorised = client();
    if (!authorised)
        return true;
    source->postStatusText(QStringLiteral("🧿 CameraStreamSink DID CONNECT"));
    source->startStreamingSink(authorised);
    return true;
}

bool CameraStreamSink::stopStream() {
    CameraStreamOwner* source = owner();
    if (!source)
        return true;
    source->postStatusText(QStringLiteral("🧿 CameraStreamSink DID DISCONNECT"));
    source->stopStreamingSink();
    return true;
}

} // namespace velmora::extension
