/*
 * Connects a camera device's frame slot to a session controller and forwards the session requests
 * to that controller.
 */
#include "extension/WebRTCSessionBridge.h"

#include "extension/CameraDeviceSource.h"
#include "extension/WebRTCSessionController.h"
#include "platform/webrtc/VideoFrameBuffer.h"

namespace velmora::extension {

using platform::camera::PixelBuffer;
using platform::camera::PixelFormat;

// Replaces any storeFrame and emptyFrame already in the environment, and does so before the
// environment is moved into the controller. Both callbacks hold the device by reference, so it
// must outlive their use.
WebRTCSessionBridge::WebRTCSessionBridge(CameraDeviceSource& device, WebRTCSessionEnvironment environment) {
    environment.storeFrame = [&device](std::shared_ptr<const platform::webrtc::VideoFrameBuffer> frame) {
        if (!frame)
            return;
        // Read before the call below, because the order in which arguments are evaluated is
        // unspecified and frame is moved from there.
        const int width = frame->width();
        const int height = frame->height();
        const int bytesPerRow = frame->bytesPerRow();
        const uint8_t* data = frame->data();
        // The decoded picture is BGRA; the slot keeps the decoder's buffer alive for as long as it is shown.
        device.setGlobalCVPixelBuffer(
            PixelBuffer::wrap(PixelFormat::BGRA, width, height, bytesPerRow, data, std::move(frame)));
    };
    environment.emptyFrame = [&device] { device.setGlobalCVPixelBuffer(nullptr); };
    controller_ = std::make_unique<WebRTCSessionController>(std::move(environment));
}

// Defined here because the header only forward-declares the controller, and unique_ptr needs the
// complete type to delete it.
WebRTCSessionBridge::~WebRTCSessionBridge() = default;

void WebRTCSessionBridge::restartWebRTC(bool forceStart) {
    controller_->restartWebRTC(forceStart);
}

void WebRTCSessionBridge::stopWebRTC() {
    controller_->stopWebRTC();
}

void WebRTCSessionBridge::killWebRTC() {
    // The mark comes first: the stop's disconnect report starts a new session unless it finds the
    // mark set.
    controller_->setShouldKillStream(true);
    controller_->stopWebRTC();
}

void WebRTCSessionBridge::forceStartWebRTC() {
    controller_->forceStartWebRTC();
}

void WebRTCSessionBridge::notifyServerThatWeWantToWatch() {
    controller_->notifyServerThatWeWantToWatch();
}

bool WebRTCSessionBridge::webRTCClientIsConnected() const {
    return controller_->isConnected();
}

} // namespace velmora::extension
