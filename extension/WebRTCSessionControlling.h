#pragma once

#include <cstdint>

namespace velmora::extension {

// The WebRTC session as the camera device drives it. The session itself lives with the WebRTC code; the
// device only asks for these steps and reads whether the link is up.
class WebRTCSessionControlling {
public:
    virtual ~WebRTCSessionControlling() = default;
    virtual void restartWebRTC(bool forceStart) = 0;
    virtual void stopWebRTC() = 0;
    virtual void killWebRTC() = 0;
    virtual void forceStartWebRTC() = 0;
    virtual void notifyServerThatWeWantToWatch() = 0;
    // "VELMORA.CAMERA.WANT-TO-WATCH" from the bus, where anyone may post it; merged: how many of them the
    // bus already folded into this one. A session may let only some of a flood through.
    virtual void outsideWantsToWatch(std::uint64_t merged) {
        (void)merged;
        notifyServerThatWeWantToWatch();
    }
    // True while a WebRTC client exists and its link is up. Safe from any thread.
    virtual bool webRTCClientIsConnected() const = 0;
};

} // namespace velmora::extension
