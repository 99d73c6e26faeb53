#pragma once

namespace velmora {

// What the main window lends the gallery tab. The gallery keeps it and never calls into it.
class GalleryDelegate {
public:
    virtual ~GalleryDelegate() = default;
};

} // namespace velmora
