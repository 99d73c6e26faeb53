#pragma once

#include <QImage>

namespace velmora {

// Told by the video capture once a merged video is in the gallery.
class CameraDelegate {
public:
    virtual ~CameraDelegate() = default;
    virtual void videoSaved(const QImage& preview) = 0;
};

} // namespace velmora
