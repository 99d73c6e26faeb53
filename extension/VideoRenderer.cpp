#include "extension/VideoRenderer.h"

#include "platform/foundation/Log.h"

namespace velmora::extension {

void VideoRenderer::setSize(int width, int height) {
    Log::out({QStringLiteral("🔵 setSize(_:) (%1, %2)").arg(width).arg(height)});
}

void VideoRenderer::renderFrame(const platform::webrtc::VideoFrame* frame) {
    // Frames that are not packed BGRA never reach the camera: it keeps the last frame or the placeholder.
    if (!frame || !frame->pixelBuffer)
        return;
    if (onFrame)
        onFrame(frame->pixelBuffer);
}

} // namespace velmora::extension
