#pragma once

#include <functional>
#include <memory>

#include "platform/webrtc/PeerConnection.h"

namespace velmora::extension {

// Hands the picture of every received frame to onFrame, as decoded: no copy, no scaling, no conversion.
class VideoRenderer final : public platform::webrtc::VideoRenderer {
public:
    using FrameHandler = std::function<void(std::shared_ptr<const platform::webrtc::VideoFrameBuffer>)>;

    // Set once by the session before frames can arrive; called on the stack's video thread.
    FrameHandler onFrame;

    void setSize(int width, int height) override;
    void renderFrame(const platform::webrtc::VideoFrame* frame) override;
};

} // namespace velmora::extension
