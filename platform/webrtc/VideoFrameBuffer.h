#pragma once

#include <cstdint>

namespace velmora::platform::webrtc {

// A decoded 32-bit BGRA picture. The bytes stay valid as long as the buffer object lives; the buffer is
// handed on by reference, never copied.
class VideoFrameBuffer {
public:
    virtual ~VideoFrameBuffer() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int bytesPerRow() const = 0;
    virtual const uint8_t* data() const = 0;
};

} // namespace velmora::platform::webrtc
