#pragma once

#include "platform/cameraextension/PixelBuffer.h"

#include <memory>
#include <mutex>

namespace velmora::platform::camera {

// Brings any picture to one target format and size (colour conversion and scaling). A picture that
// already has them is handed back as it is, without a copy. Safe to use from several threads.
class PixelBufferConverter {
public:
    PixelBufferConverter(PixelFormat format, int width, int height);
    ~PixelBufferConverter();
    PixelBufferConverter(const PixelBufferConverter&) = delete;
    PixelBufferConverter& operator=(const PixelBufferConverter&) = delete;

    bool conforms(const PixelBuffer& buffer) const {
        return buffer.pixelFormat() == format_ && buffer.width() == width_ && buffer.height() == height_;
    }
    // Null only when the input cannot be read.
    PixelBufferRef convert(const PixelBufferRef& input);
    // Converts into a buffer the caller provides (of the target format and size), so that the caller can
    // take it from a pool. False when the input cannot be read or the output does not fit.
    bool convertInto(const PixelBuffer& input, PixelBuffer& output);

private:
    struct Cache;
    PixelFormat format_;
    int width_;
    int height_;
    std::mutex mutex_;
    std::unique_ptr<Cache> cache_;
};

} // namespace velmora::platform::camera
