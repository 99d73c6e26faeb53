#include "platform/cameraextension/PixelBuffer.h"

#include <mutex>

namespace velmora::platform::camera {

namespace {
int roundUp4(int n) {
    return (n + 3) & ~3;
}

std::vector<PixelBuffer::Plane> layout(PixelFormat format, int width, int height, size_t& size) {
    std::vector<PixelBuffer::Plane> planes;
    size = 0;
    auto add = [&](int bytesPerRow, int rows) {
        planes.push_back({size, bytesPerRow, rows});
        size += static_cast<size_t>(bytesPerRow) * static_cast<size_t>(rows);
    };
    const int halfW = (width + 1) / 2;
    const int halfH = (height + 1) / 2;
    switch (format) {
    case PixelFormat::BGRA:
    case PixelFormat::BGRx:
    case PixelFormat::RGBA:
    case PixelFormat::RGBx:
        add(width * 4, height);
        break;
    case PixelFormat::YUY2:
        add(roundUp4(halfW * 4), height);
        break;
    case PixelFormat::I420:
        add(roundUp4(width), height);
        add(roundUp4(halfW), halfH);
        add(roundUp4(halfW), halfH);
        break;
    case PixelFormat::NV12:
        add(roundUp4(width), height);
        add(roundUp4(halfW * 2), halfH);
        break;
    }
    return planes;
}
} // namespace

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, std::vector<Plane> planes, size_t size)
    : format_(format), width_(width), height_(height), planes_(std::move(planes)), data_(size) {}

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    size_t size = 0;
    auto planes = layout(format, width, height, size);
    return std::make_shared<PixelBuffer>(format, width, height, std::move(planes), size);
}

struct PixelBufferPool::State {
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> free;
    int outstanding = 0;
};

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height), state_(std::make_shared<State>()) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferPool::Result PixelBufferPool::createPixelBuffer(const AuxAttributes& aux) {
    std::unique_ptr<PixelBuffer> storage;
    {
        std::lock_guard lock(state_->mutex);
        if (aux.allocationThreshold > 0 && state_->outstanding >= aux.allocationThreshold)
            return {nullptr, kPixelBufferWouldExceedAllocationThreshold};
        if (!state_->free.empty()) {
            storage = std::move(state_->free.back());
            state_->free.pop_back();
        }
        ++state_->outstanding;
    }
    if (!storage) {
        auto made = PixelBuffer::create(format_, width_, height_);
        if (!made) {
            std::lock_guard lock(state_->mutex);
            --state_->outstanding;
            return {nullptr, kPixelBufferInvalidArgument};
        }
        storage = std::make_unique<PixelBuffer>(std::move(*made));
    }
    // The deleter holds the pool's state, so a buffer may outlive the pool object itself.
    std::weak_ptr<State> weak = state_;
    PixelBufferRef buffer(storage.release(), [weak](PixelBuffer* b) {
        std::unique_ptr<PixelBuffer> owned(b);
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            --state->outstanding;
            state->free.push_back(std::move(owned));
        }
    });
    return {std::move(buffer), kPixelBufferSuccess};
}

int PixelBufferPool::outstandingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->outstanding;
}

} // namespace velmora::platform::camera
