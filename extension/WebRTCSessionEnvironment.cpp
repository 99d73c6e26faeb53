#include "extension/WebRTCSessionController.h"

#include "extension/CameraDeviceSource.h"
#include "platform/cameraextension/PixelBuffer.h"

#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <cstring>

namespace velmora::extension {

using platform::AppConfig;
using platform::UserDefaults;

WebRTCSessionEnvironment WebRTCSessionEnvironment::standard() {
    WebRTCSessionEnvironment env;
    env.mainQueue = &RunLoopScheduler::main();
    // D-Bus sends are safe from any thread, so status lines go out from wherever they arise.
    env.postStatus = [](const QString& text) {
        platform::DistributedNotificationCenter::shared().post(
            QStringLiteral("updateLabelNotificationFromExtension"), text);
    };
    env.readStartCameraOnLaunch = []() -> std::optional<bool> {
        auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
        if (!suite)
            return std::nullopt;
        return suite->boolForKey(QStringLiteral("startCameraOnLaunch"));
    };
    env.readWebRtcClientId = []() -> std::optional<QString> {
        auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
        if (!suite)
            return std::nullopt;
        const QString id = suite->stringForKey(QStringLiteral("webRtcClientId"));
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

WebRTCSessionEnvironment WebRTCSessionEnvironment::forDevice(CameraDeviceSource& device) {
    using platform::camera::PixelBuffer;
    using platform::camera::PixelFormat;
    WebRTCSessionEnvironment env = standard();
    env.postStatus = [&device](const QString& text) { device.postStatusText(text); };
    // The camera's buffers own their memory, so the decoded picture is copied once, row by row, here.
    env.storeFrame = [&device](std::shared_ptr<const platform::webrtc::VideoFrameBuffer> frame) {
        auto buffer = PixelBuffer::create(PixelFormat::BGRA, frame->width(), frame->height());
        if (!buffer)
            return;
        const size_t row = size_t(frame->width()) * 4;
        for (int y = 0; y < frame->height(); ++y)
            std::memcpy(buffer->baseAddress() + size_t(y) * buffer->bytesPerRow(),
                        frame->data() + size_t(y) * frame->bytesPerRow(), row);
        device.setGlobalCVPixelBuffer(std::move(buffer));
    };
    env.emptyFrame = [&device] { device.setGlobalCVPixelBuffer(nullptr); };
    return env;
}

} // namespace velmora::extension
