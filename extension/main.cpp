#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/WebRTCSessionController.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MemoryArenas.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>

using velmora::platform::DistributedNotificationCenter;

int main(int argc, char** argv) {
    // Before anything is written or any thread started: the umask is the whole process's.
    velmora::platform::Folders::keepPrivate();
    velmora::platform::limitMemoryArenas();
    QCoreApplication app(argc, argv);
    // The extension has no log file: its console shows what it sends to the system log.
    velmora::Log::setSystemLogEcho(true);
    auto& center = DistributedNotificationCenter::shared();
    // One camera whatever starts it (the user's service, the application, the run command, a person): the
    // copy that owns the extension's bus name publishes, any other ends before it publishes anything. A
    // crashed copy's name is free at once; one that is ending lets go of it within moments.
    if (!center.claimOwnProgram(DistributedNotificationCenter::Program::Extension, std::chrono::seconds(3))) {
        const bool bus = center.isConnected();
        if (bus)
            velmora::Log::console("another copy of the camera extension runs (it owns the extension's bus "
                                  "name): this one publishes nothing and ends");
        else
            velmora::Log::console(
                "no session bus: without it no copy can tell it is the only camera, and the "
                "application cannot reach it; nothing is published");
        // The bus readers end with the event loop, before the process does.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
        // Success for another copy: the user's service must not start this one again.
        return bus ? EXIT_SUCCESS : EXIT_FAILURE;
    }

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
