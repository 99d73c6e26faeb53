/*
 * Serves the camera stream that clients read, and drives the device through CameraStreamOwner as
 * it starts and stops. A start begins streaming, posts a notification and a status text, then may
 * restart the WebRTC session; a stop ends streaming, empties the latest frame, then may end the
 * session. Whether the session is touched depends on a shared setting, read afresh each time. A
 * custom property exposes a short text, kept under a mutex together with the format index.
 */
#include "extension/CameraStreamSource.h"

#include "extension/CameraStreamOwner.h"
#include "extension/ExtensionNotifications.h"
#include "extension/SharedUserDefaults.h"
#include "extension/WebRTCSessionControlling.h"
#include "platform/cameraextension/CameraExtensionDevice.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"

namespace velmora::extension {

using namespace platform::camera;

// Built once, on the first call; the property list, the getter and the setter all take the key
// from here, so they agree on it.
const QString& customStreamPropertyKey() {
    static const QString key = customPropertyKey("just", "glob", 0);
    return key;
}

namespace {
// A missing key reads false; a suite that cannot be opened gives nothing.
std::optional<bool> startCameraOnLaunch() {
    auto suite = SharedUserDefaults::suite();
    if (!suite)
        return std::nullopt;
    return suite->boolForKey(contract::sharedSettings::startCameraOnLaunch);
}
} // namespace

CameraStreamSource::CameraStreamSource(const QString& localizedName, const QUuid& streamID,
                                       const StreamFormat& streamFormat, CameraExtensionDevice& device,
                                       platform::DistributedNotificationCenter& center,
                                       CameraStreamOwner* owner)
    : device_(device), owner_(owner), _streamFormat(streamFormat), center_(center) {
    // Receives this as its source, so it is created after the other members are initialised.
    stream_ = std::make_unique<CameraExtensionStream>(localizedName, streamID, StreamDirection::Source,
                                                      StreamClockType::HostTime, this);
}

CameraStreamOwner* CameraStreamSource::owner() const {
    if (!owner_)
        postStatusText(center_,
                       QStringLiteral("❌ Unexpected source type ") + describeSource(device_.source()));
    return owner_;
}

PropertyKeys CameraStreamSource::availableProperties() const {
    return {PropertyKey::streamActiveFormatIndex, PropertyKey::streamFrameDuration, PropertyKey::providerName,
            PropertyKey::providerManufacturer, customStreamPropertyKey()};
}

Properties CameraStreamSource::streamPropertiesForProperties(const PropertyKeys& keys) {
    Properties result;
    if (keys.contains(PropertyKey::streamActiveFormatIndex))
        result.insert(PropertyKey::streamActiveFormatIndex, 0);
    if (keys.contains(PropertyKey::streamFrameDuration))
        result.insert(PropertyKey::streamFrameDuration, QVariant::fromValue(_streamFormat.minFrameDuration));
    if (keys.contains(customStreamPropertyKey())) {
        // setStreamProperties rewrites just under this mutex, so the read takes it too.
        std::lock_guard lock(mutex_);
        result.insert(customStreamPropertyKey(), QVariant::fromValue(PropertyState{just}));
    }
    return result;
}

bool CameraStreamSource::setStreamProperties(const Properties& properties) {
    // Held to the end, also across owner_->streamingCounter(), so that call must not come back
    // into a method here that locks mutex_.
    std::lock_guard lock(mutex_);
    if (properties.contains(PropertyKey::streamActiveFormatIndex)) {
        activeFormatIndex = properties.value(PropertyKey::streamActiveFormatIndex).toInt();
        if (activeFormatIndex > 0)
            Log::system(Log::Level::error, QStringLiteral("Invalid index"));
    }
    const QVariant custom = properties.value(customStreamPropertyKey());
    // An absent key yields an invalid QVariant, which does not convert, so just keeps its value.
    if (custom.canConvert<PropertyState>()) {
        const QVariant value = custom.value<PropertyState>().value;
        if (value.typeId() == QMetaType::QString) {
            just = value.toString();
            just = QStringLiteral("sc=%1").arg(owner_ ? owner_->streamingCounter() : 0u);
        }
    }
    return true;
}

bool CameraStreamSource::authorizedToStartStreamForClient(const ClientRef&) {
    return true;
}

bool CameraStreamSource::startStream() {
    CameraStreamOwner* source = owner();
    if (!source)
        return true;
    source->startStreaming();
    source->postNotification(NotificationName::trackStreamConsumer);
    source->postStatusText(QStringLiteral("🟡 CameraStreamSource STARTING WEBRTC"));
    // Compares an optional: a stored false or a missing key restarts the session, while true
    // leaves it alone, and so does a suite that did not open, because nullopt == false is false.
    if (startCameraOnLaunch() == false) {
        if (auto* session = source->webRTCSession())
            session->restartWebRTC(true);
    }
    return true;
}

bool CameraStreamSource::stopStream() {
    CameraStreamOwner* source = owner();
    if (!source)
        return true;
    // Worded before anything stops, so the text tells the connection as it stood on entry; the
    // steps below run whichever wording is chosen.
    source->postStatusText(QStringLiteral("🟡 CameraStreamSource ") +
                           (source->webRTCClientIsConnected() ? QStringLiteral("SKIPPED STOPPING")
                                                              : QStringLiteral("STOPPING WEBRTC")));
    source->stopStreaming();
    source->setGlobalCVPixelBuffer(nullptr);
    // Same test as in startStream: with the setting on, or unreadable, the session is not ended
    // here.
    if (startCameraOnLaunch() == false) {
        if (auto* session = source->webRTCSession())
            session->killWebRTC();
    }
    return true;
}

} // namespace velmora::extension
