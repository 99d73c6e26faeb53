#include "extension/CameraProviderSource.h"

#include "extension/CameraDeviceSource.h"
#include "extension/CameraStreamSink.h"
#include "extension/ExtensionNotifications.h"

#include <algorithm>

namespace velmora::extension {

using namespace platform::camera;

CameraProviderSource::CameraProviderSource(platform::DispatchQueue* clientQueue,
                                           platform::DistributedNotificationCenter& center, int rate,
                                           const QString& placeholderPath)
    : center_(center) {
    provider_ = std::make_unique<CameraExtensionProvider>(this, clientQueue);
    deviceSource_ =
        placeholderPath.isEmpty()
            ? std::make_unique<CameraDeviceSource>(QStringLiteral("VELMORA CAMERA"), center_, rate)
            : std::make_unique<CameraDeviceSource>(QStringLiteral("VELMORA CAMERA"), center_, rate,
                                                   placeholderPath);
    QString error;
    if (!provider_->addDevice(deviceSource_->device(), &error))
        postStatusText(center_, QStringLiteral("❌ provider init: ") + error);
    // Any poster on the user's session bus may send it; the application never does.
    center_.addObserver(
        NotificationName::connection, &observerContext_,
        [this](const QString& name, const std::optional<QString>& object) {
            // Nothing here starts a session: a flood is only counted and logged.
            connectionGate_.admit(center_.takeMergedFromStrangers(name));
            connectionGate_.finished();
            updateConnection(object);
        },
        platform::DistributedNotificationCenter::Senders::anyone);
}

CameraProviderSource::~CameraProviderSource() {
    // Only tests end a provider: withdraw the nodes and let queued client events finish first.
    CameraExtensionProvider::stopService(*provider_);
    provider_->queue().sync([] {});
}

bool CameraProviderSource::connectClient(const ClientRef& client) {
    if (client && client->reads) {
        readers_.insert(client->clientID);
        readerCount_ = int(readers_.size());
    }
    postStatusText(center_, QStringLiteral("🔵 CameraProviderSource DID CONNECT"));
    return true;
}

void CameraProviderSource::disconnectClient(const ClientRef& client) {
    const bool readerLeft = client && client->reads && readers_.erase(client->clientID) > 0;
    readerCount_ = int(readers_.size());
    if (readerLeft && readers_.empty()) {
        handleClientDisconnect();
        return;
    }
    // The readers that stay keep the look they are watching: emptying the latest frame here would show
    // them the placeholder until the page's next frame. The last reader's leaving empties it; a writer
    // into the sink leaving is no reader's.
    postStatusText(center_,
                   QStringLiteral("🔵 CameraProviderSource ") + (deviceSource_->webRTCClientIsConnected()
                                                                    ? QStringLiteral("SKIPPED DISCONNECT")
                                                                    : QStringLiteral("DID DISCONNECT")));
}

PropertyKeys CameraProviderSource::availableProperties() const {
    return {PropertyKey::providerManufacturer};
}

Properties CameraProviderSource::providerPropertiesForProperties(const PropertyKeys& keys) {
    Properties result;
    if (keys.contains(PropertyKey::providerManufacturer))
        result.insert(PropertyKey::providerManufacturer, QStringLiteral("VELMORA Camera Manufacturer"));
    return result;
}

bool CameraProviderSource::setProviderProperties(const Properties&) {
    return true;
}

void CameraProviderSource::updateConnection(const std::optional<QString>& object) {
    if (!object)
        return;
    if (!deviceSource_->streamSink()->client())
        return;
    if (*object == QLatin1String("DISCONNECT"))
        handleClientDisconnect();
    else if (*object == QLatin1String("CONNECT"))
        postStatusText(center_, QStringLiteral("🔵 CameraProviderSource DID CONNECT"));
}

void CameraProviderSource::handleClientDisconnect() {
    postStatusText(center_,
                   QStringLiteral("🔵 CameraProviderSource ") + (deviceSource_->webRTCClientIsConnected()
                                                                    ? QStringLiteral("SKIPPED DISCONNECT")
                                                                    : QStringLiteral("DID DISCONNECT")));
    deviceSource_->setGlobalCVPixelBuffer(nullptr);
}

} // namespace velmora::extension
