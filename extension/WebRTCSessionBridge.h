#pragma once

#include "extension/WebRTCSessionControlling.h"

#include <memory>

namespace velmora::extension {

class CameraDeviceSource;
class WebRTCSessionController;
struct WebRTCSessionEnvironment;

// Joins the camera device to its WebRTC session: the device's requests go to the session controller,
// and every frame the receiver renders lands in the device's latest-frame slot, without a copy.
class WebRTCSessionBridge final : public WebRTCSessionControlling {
public:
    // Takes the environment with everything but the frame slot, which the bridge connects to the device.
    WebRTCSessionBridge(CameraDeviceSource& device, WebRTCSessionEnvironment environment);
    ~WebRTCSessionBridge() override;

    WebRTCSessionController& controller() { return *controller_; }

    void restartWebRTC(bool forceStart) override;
    void stopWebRTC() override;
    // Also called from the camera's own queue when the last reader stops: mark, then stop; both may be
    // called from any thread.
    void killWebRTC() override;
    void forceStartWebRTC() override;
    void notifyServerThatWeWantToWatch() override;
    bool webRTCClientIsConnected() const override;

private:
    std::unique_ptr<WebRTCSessionController> controller_;
};

} // namespace velmora::extension
