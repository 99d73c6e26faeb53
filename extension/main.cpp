#include "extension/CameraProviderSource.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using velmora::platform::DistributedNotificationCenter;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto& center = DistributedNotificationCenter::shared();
    if (!center.setOwnProgram(DistributedNotificationCenter::Program::Extension))
        qWarning("cannot claim the extension's bus name; notifications from the application will not arrive");

    // One provider for the life of the process; never released.
    static auto* providerSource = new velmora::extension::CameraProviderSource(nullptr, center);
    if (!velmora::platform::camera::CameraExtensionProvider::startService(providerSource->provider()))
        qWarning("the camera could not be published on PipeWire");
    return app.exec();
}
