#pragma once

#include "platform/cameraextension/CameraExtensionSources.h"

#include <QString>
#include <QUuid>
#include <vector>

namespace velmora::platform::camera {

class CameraExtensionStream;
class CameraExtensionProvider;

// The virtual camera as clients see it: a name, an identifier and its streams.
class CameraExtensionDevice {
public:
    CameraExtensionDevice(QString localizedName, QUuid deviceID, QString legacyDeviceID,
                          CameraExtensionDeviceSource* source);

    const QString& localizedName() const { return localizedName_; }
    const QUuid& deviceID() const { return deviceID_; }
    const QString& legacyDeviceID() const { return legacyDeviceID_; }
    CameraExtensionDeviceSource* source() const { return source_; }
    const std::vector<CameraExtensionStream*>& streams() const { return streams_; }
    CameraExtensionProvider* provider() const { return provider_; }

    // False with a reason when the stream is missing or already belongs to a device.
    bool addStream(CameraExtensionStream* stream, QString* error = nullptr);

    Properties properties(const PropertyKeys& keys);
    bool setProperties(const Properties& properties);

    void attach(CameraExtensionProvider* provider) { provider_ = provider; }

private:
    QString localizedName_;
    QUuid deviceID_;
    QString legacyDeviceID_;
    CameraExtensionDeviceSource* source_;
    CameraExtensionProvider* provider_ = nullptr;
    std::vector<CameraExtensionStream*> streams_;
};

} // namespace velmora::platform::camera
