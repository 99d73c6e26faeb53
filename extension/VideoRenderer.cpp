#include "extension/VideoRenderer.h"

#include <cstdio>

namespace velmora::extension {

void VideoRenderer::setSize(int width, int height) {
    std::printf("🔵 setSize(_:) (%d, %d)\n", width, height);
}

void VideoRenderer::renderFrame(const platform::webrtc::VideoFrame* frame) {
    // Frames that are not packed BGRA never reach the camera: it keeps the last frame or the placeholder.
    if (!frame || !frame->pixelBuffer)
        return;
    if (onFrame)
        onFrame(frame->pixelBuffer);
}

} // namespace velmora::extension
