/*
 * Runs the camera extension inside a benchmark process, with two observers spliced into the path
 * of its frames. The session environment is first tied to the device's frame slot, then its store
 * and empty functions are wrapped, and only then is it moved into the session. The service starts
 * last, when device and session know each other.
 */
#include "bench/support/BenchExtension.h"

#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/WebRTCSessionController.h"
#include "platform/cameraextension/CameraExtensionProvider.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/MemoryArenas.h"

#include <QCoreApplication>

namespace velmora::bench {

int runExtensionProgram(int rate, std::function<void(const platform::webrtc::VideoFrameBuffer&)> onFrame,
                        std::function<void()> onEmpty) {
    using platform::DistributedNotificationCenter;
    platform::limitMemoryArenas();
    auto& center = DistributedNotificationCenter::shared();
    center.setOwnProgram(DistributedNotificationCenter::Program::Extension);
    // Static and never deleted, so the lambdas below can use it without capturing it.
    static auto* providerSource = new extension::CameraProviderSource(nullptr, center, rate);
    auto env = extension::WebRTCSessionEnvironment::standard();
    env.connectFrameSlot(providerSource->deviceSource());
    env.readerReads = [] { return providerSource->readers() > 0; };
    env.storeFrame = [store = std::move(env.storeFrame), onFrame = std::move(onFrame)](
                         std::shared_ptr<const platform::webrtc::VideoFrameBuffer> frame) {
        // The observer looks first because the frame is moved away next; a null frame skips it but
        // still reaches the store.
        if (frame && onFrame)
            onFrame(*frame);
        store(std::move(frame));
    };
    env.emptyFrame = [empty = std::move(env.emptyFrame), onEmpty = std::move(onEmpty)] {
        if (onEmpty)
            onEmpty();
        empty();
    };
    static auto* session = new extension::WebRTCSessionController(std::move(env));
    providerSource->deviceSource().setWebRTCSession(session);
    QObject::connect(&center, &DistributedNotificationCenter::peerEnded, [] { session->stopWebRTC(); });
    platform::camera::CameraExtensionProvider::startService(providerSource->provider());
    // Needs a QCoreApplication that the caller has already created.
    return QCoreApplication::exec();
}

} // namespace velmora::bench
