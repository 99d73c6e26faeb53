#pragma once

#include <QImage>

namespace velmora {

// Told by the video capture once a merged video is in the gallery.
class CameraDelegate {
public:
    virtual ~CameraDelegate() = default;
    // `withSound`: whether the video has a sound track (a microphone missing or given up leaves none).
    virtual void videoSaved(const QImage& preview, bool withSound) = 0;
};

} // namespace velmora
