#pragma once

#include "extension/ExtensionNotifications.h"
#include "extension/OutsideSignalGate.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/cameraextension/CameraExtensionSources.h"

#include <QObject>
#include <QUuid>
#include <atomic>
#include <memory>
#include <optional>
#include <set>

namespace velmora::platform {
class DistributedNotificationCenter;
class DispatchQueue;
} // namespace velmora::platform

namespace velmora::extension {

class CameraDeviceSource;

// The extension's provider source: owns the provider and the one device source, accepts every client and
// empties the latest-frame slot when one leaves.
class CameraProviderSource final : public platform::camera::CameraExtensionProviderSource {
public:
    // rate and placeholder as for CameraDeviceSource (0 and empty: the defaults).
    CameraProviderSource(platform::DispatchQueue* clientQueue,
                         platform::DistributedNotificationCenter& center, int rate = 0,
                         const QString& placeholderPath = QString());
    ~CameraProviderSource() override;
    CameraProviderSource(const CameraProviderSource&) = delete;
    CameraProviderSource& operator=(const CameraProviderSource&) = delete;

    platform::camera::CameraExtensionProvider& provider() const { return *provider_; }
    CameraDeviceSource& deviceSource() const { return *deviceSource_; }

    bool connectClient(const platform::camera::ClientRef& client) override;
    void disconnectClient(const platform::camera::ClientRef& client) override;
    platform::camera::PropertyKeys availableProperties() const override;
    platform::camera::Properties
    providerPropertiesForProperties(const platform::camera::PropertyKeys& keys) override;
    bool setProviderProperties(const platform::camera::Properties& properties) override;

    void updateConnection(const std::optional<QString>& object);
    void handleClientDisconnect();
    // Clients that read the camera now, as PipeWire links them to it; writers into the sink are not
    // counted. Any thread.
    int readers() const { return readerCount_.load(); }

private:
    platform::DistributedNotificationCenter& center_;
    std::unique_ptr<platform::camera::CameraExtensionProvider> provider_;
    std::unique_ptr<CameraDeviceSource> deviceSource_;
    OutsideSignalGate connectionGate_{QString::fromLatin1(NotificationName::connection),
                                      std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    QObject observerContext_;
    // The provider queue's: each reader once, whatever order its connect and disconnect come in.
    std::set<QUuid> readers_;
    std::atomic<int> readerCount_{0};
};

} // namespace velmora::extension
