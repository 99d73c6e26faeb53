#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/WebRTCSessionController.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MemoryArenas.h"

#include <QCoreApplication>

using velmora::platform::DistributedNotificationCenter;

int main(int argc, char** argv) {
    // Before anything is written or any thread started: the umask is the whole process's.
    velmora::platform::Folders::keepPrivate();
    velmora::platform::limitMemoryArenas();
    QCoreApplication app(argc, argv);
    // The extension has no log file: its console shows what it sends to the system log.
    velmora::Log::setSystemLogEcho(true);
    auto& center = DistributedNotificationCenter::shared();
    if (!center.setOwnProgram(DistributedNotificationCenter::Program::Extension))
        velmora::Log::console(
            "cannot claim the extension's bus name; notifications from the application will not arrive");

    // One provider and one session for the life of the process; never released.
    static auto* providerSource = new velmora::extension::CameraProviderSource(nullptr, center);
    auto environment = velmora::extension::WebRTCSessionEnvironment::standard();
    environment.connectFrameSlot(providerSource->deviceSource());
    environment.readerReads = [] { return providerSource->readers() > 0; };
    static auto* session = new velmora::extension::WebRTCSessionController(std::move(environment));
    providerSource->deviceSource().setWebRTCSession(session);
    // The page that feeds the camera lives in the application: when the application ends its video ends
    // too, so the camera goes back to its placeholder at once instead of showing the last frame until the
    // link times out. The application's next lens report restarts the session.
    QObject::connect(&center, &DistributedNotificationCenter::peerEnded, &app, [] { session->stopWebRTC(); });
    if (!velmora::platform::camera::CameraExtensionProvider::startService(providerSource->provider()))
        velmora::Log::console("the camera could not be published on PipeWire");
    return app.exec();
}
