/*
 * Binds the session's hooks to the running process: settings, configuration, status posts, the
 * peer connection factory and the socket. The settings and configuration hooks look their values
 * up on each call, so nothing is read while the environment is being built. standard() leaves the
 * frame hooks empty, and connectFrameSlot() must fill them before the environment is moved into a
 * session.
 */
#include "extension/WebRTCSessionEnvironment.h"

#include "extension/CameraDeviceSource.h"
#include "platform/webrtc/VideoFrameBuffer.h"

#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace velmora::extension {

using platform::AppConfig;
using platform::UserDefaults;

WebRTCSessionEnvironment WebRTCSessionEnvironment::standard() {
    WebRTCSessionEnvironment env;
    env.mainQueue = &RunLoopScheduler::main();
    // D-Bus sends are safe from any thread, so status lines go out from wherever they arise.
    env.postStatus = [](const QString& text) {
        platform::DistributedNotificationCenter::shared().post(contract::distributed::updateLabel, text);
    };
    env.readStartCameraOnLaunch = []() -> std::optional<bool> {
        auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
        if (!suite)
            return std::nullopt;
        return suite->boolForKey(contract::sharedSettings::startCameraOnLaunch);
    };
    env.readWebRtcClientId = []() -> std::optional<QString> {
        auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
        if (!suite)
            return std::nullopt;
        const QString id = suite->stringForKey(contract::sharedSettings::webRtcClientId);
        // Only a null string counts as no text; an empty but non-null one is returned as the id.
        if (id.isNull())
            return std::nullopt;
        return id;
    };
    env.signalingAddress = [] { return AppConfig::shared().required(platform::config::signalingAddress); };
    env.stunServer = [] { return AppConfig::shared().string(platform::config::signalingStunServer); };
    env.makePeerConnectionFactory = [] { return platform::webrtc::makeDefaultPeerConnectionFactory(); };
    env.makeWebSocket = [](const QNetworkRequest& request) { return WebSocketClient::make(request); };
    return env;
}

void WebRTCSessionEnvironment::connectFrameSlot(CameraDeviceSource& device) {
    using platform::camera::PixelBuffer;
    using platform::camera::PixelFormat;
    // Captures the device alone, not this environment, so the environment may be moved afterwards;
    // the device must outlive every copy of the hook.
    storeFrame = [&device](std::shared_ptr<const platform::webrtc::VideoFrameBuffer> frame) {
        // A null frame leaves the slot as it was; clearing it is left to emptyFrame.
        if (!frame)
            return;
        // Read into locals first: the call below moves frame away, and the order in which
        // arguments are evaluated is unspecified.
        const int width = frame->width();
        const int height = frame->height();
        const int bytesPerRow = frame->bytesPerRow();
        const uint8_t* data = frame->data();
        // The decoded picture is BGRA; the slot keeps the decoder's buffer alive for as long as it is shown.
        device.setGlobalCVPixelBuffer(
            PixelBuffer::wrap(PixelFormat::BGRA, width, height, bytesPerRow, data, std::move(frame)));
    };
    emptyFrame = [&device] { device.setGlobalCVPixelBuffer(nullptr); };
}

} // namespace velmora::extension
