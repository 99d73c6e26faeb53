#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::platform::camera {

// Pixel formats by their four-character codes, the way camera clients name them.
enum class PixelFormat : uint32_t {
    BGRA = 0x42475241, // 'BGRA', 32-bit B,G,R,A in memory
    BGRx = 0x42475278, // 'BGRx'
    RGBA = 0x52474241, // 'RGBA'
    RGBx = 0x52474278, // 'RGBx'
    I420 = 0x79343230, // 'y420', three planes Y, U, V
    NV12 = 0x34323076, // '420v', Y plane and interleaved UV
    YUY2 = 0x79757673, // 'yuvs', packed Y0 U Y1 V
};

// A picture in memory: one block holding every plane. A buffer handed to another thread is not written
// any more by the one that made it, so readers need no lock.
class PixelBuffer {
public:
    struct Plane {
        size_t offset;
        int bytesPerRow;
        int height;
    };

    // A buffer with tightly packed rows (each row rounded up to 4 bytes). Null for an empty size.
    static std::shared_ptr<PixelBuffer> create(PixelFormat format, int width, int height);
    // A one-plane picture in memory someone else owns, without a copy; owner keeps that memory alive as
    // long as the buffer lives. Such a buffer is only read. Null when the sizes do not fit.
    static std::shared_ptr<PixelBuffer> wrap(PixelFormat format, int width, int height, int bytesPerRow,
                                             const uint8_t* data, std::shared_ptr<const void> owner);

    PixelFormat pixelFormat() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int planeCount() const { return static_cast<int>(planes_.size()); }
    const Plane& plane(int index) const { return planes_.at(static_cast<size_t>(index)); }
    uint8_t* baseAddress(int plane = 0) { return base_ + planes_.at(static_cast<size_t>(plane)).offset; }
    const uint8_t* baseAddress(int plane = 0) const {
        return base_ + planes_.at(static_cast<size_t>(plane)).offset;
    }
    int bytesPerRow(int plane = 0) const { return planes_.at(static_cast<size_t>(plane)).bytesPerRow; }
    size_t dataSize() const { return size_; }

    PixelBuffer(PixelFormat format, int width, int height, std::vector<Plane> planes, size_t size);
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

private:
    PixelFormat format_;
    int width_;
    int height_;
    std::vector<Plane> planes_;
    std::vector<uint8_t> data_;
    std::shared_ptr<const void> owner_;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// Status codes of buffer creation, as camera code expects them.
enum : int32_t {
    kPixelBufferSuccess = 0,
    kPixelBufferWouldExceedAllocationThreshold = -6689,
    kPixelBufferInvalidArgument = -6661,
};

// A pool of buffers of one format and size. Buffers go back to the pool when their last reference is
// dropped. With an allocation threshold, creation fails while that many buffers are out, so that a
// stuck reader cannot make the pump allocate without bound.
class PixelBufferPool {
public:
    PixelBufferPool(PixelFormat format, int width, int height);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    struct AuxAttributes {
        int allocationThreshold = 0; // 0: no threshold
    };
    struct Result {
        PixelBufferRef buffer;
        int32_t status;
    };
    Result createPixelBuffer(const AuxAttributes& aux);
    Result createPixelBuffer() { return createPixelBuffer(AuxAttributes{}); }

    int outstandingCount() const;
    PixelFormat pixelFormat() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct State;
    PixelFormat format_;
    int width_;
    int height_;
    std::shared_ptr<State> state_;
};

} // namespace velmora::platform::camera
