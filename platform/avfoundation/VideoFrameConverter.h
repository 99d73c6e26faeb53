#pragma once

#include <QImage>
#include <QVideoFrame>

namespace velmora::platform {

// Decoded video frames as RGB, in the colours their file declares: its colour matrix (BT.601, BT.709,
// BT.2020) and its range (limited or full), as the player reports them with each frame. Qt 6.4 draws
// BT.709 frames through a wrong matrix (an orange comes out yellow) and turns every YUV frame into a
// picture as BT.601, so the application's video outputs get frames already in RGB.
class VideoFrameConverter {
public:
    // The frame as a picture (RGB32); a frame of a layout not converted here as Qt converts it.
    static QImage toImage(const QVideoFrame& frame);
    // The frame as an RGB frame of the same size and times; a frame of a layout not converted here, or
    // already in RGB, as it is.
    static QVideoFrame toRgbFrame(const QVideoFrame& frame);
};

} // namespace velmora::platform
