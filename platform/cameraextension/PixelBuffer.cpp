/*
 * Lays out the memory of single pictures and recycles such pictures through a pool. Both factory
 * functions take their plane table from the same layout helper; one allocates the block, the other
 * points at memory kept alive by an owner. The pool hands out references whose deleter brings the
 * storage back, so the pool and its buffers meet in one mutex-guarded state.
 */
#include "platform/cameraextension/PixelBuffer.h"

#include <mutex>

namespace velmora::platform::camera {

namespace {
int roundUp4(int n) {
    // Adding 3 and clearing the low two bits gives the next multiple of 4: 5 becomes 8, 8 stays 8.
    return (n + 3) & ~3;
}

std::vector<PixelBuffer::Plane> layout(PixelFormat format, int width, int height, size_t& size) {
    std::vector<PixelBuffer::Plane> planes;
    size = 0;
    auto add = [&](int bytesPerRow, int rows) {
        // The size so far is the new plane's offset, so planes lie back to back in the order they
        // are added.
        planes.push_back({size, bytesPerRow, rows});
        size += static_cast<size_t>(bytesPerRow) * static_cast<size_t>(rows);
    };
    // Halves round up so that an odd last column or row keeps its chroma. I420 at 5x3 has halves 3
    // and 2: Y takes 8*3 = 24 bytes, U and V 4*2 = 8 each, at offsets 0, 24 and 32, 40 bytes in
    // all.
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
    : format_(format), width_(width), height_(height), planes_(std::move(planes)), data_(size),
      base_(data_.data()), size_(size) {}

std::shared_ptr<PixelBuffer> PixelBuffer::wrap(PixelFormat format, int width, int height, int bytesPerRow,
                                               const uint8_t* data, std::shared_ptr<const void> owner) {
    size_t packed = 0;
    auto planes = layout(format, width, height, packed);
    // One stride cannot describe several planes, so only one-plane formats pass. BGRA 10 wide
    // needs at least 40 bytes per row; more is taken as padding.
    if (width <= 0 || height <= 0 || !data || planes.size() != 1 || bytesPerRow < planes[0].bytesPerRow)
        return nullptr;
    planes[0].bytesPerRow = bytesPerRow;
    auto buffer = std::make_shared<PixelBuffer>(format, width, height, std::move(planes), 0);
    buffer->owner_ = std::move(owner);
    buffer->base_ = const_cast<uint8_t*>(data);
    buffer->size_ = static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height);
    return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    size_t size = 0;
    auto planes = layout(format, width, height, size);
    return std::make_shared<PixelBuffer>(format, width, height, std::move(planes), size);
}

struct PixelBufferPool::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<PixelBuffer>> free;
    int outstanding = 0;
};

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height), state_(std::make_shared<State>()) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferPool::Result PixelBufferPool::createPixelBuffer(const AuxAttributes& aux) {
    std::shared_ptr<PixelBuffer> storage;
    {
        std::lock_guard lock(state_->mutex);
        if (aux.allocationThreshold > 0 && state_->outstanding >= aux.allocationThreshold)
            return {nullptr, kPixelBufferWouldExceedAllocationThreshold};
        // A reused buffer still holds its old pixels, while a newly created one starts zeroed.
        if (!state_->free.empty()) {
            storage = std::move(state_->free.back());
            state_->free.pop_back();
        }
        // Counted before the lock is released, so callers allocating at the same time cannot pass
        // the threshold together; a failed creation takes the count back.
        ++state_->outstanding;
    }
    if (!storage) {
        storage = PixelBuffer::create(format_, width_, height_);
        if (!storage) {
            std::lock_guard lock(state_->mutex);
            --state_->outstanding;
            return {nullptr, kPixelBufferInvalidArgument};
        }
    }
    // The handed-out reference gives the storage back when dropped; the deleter holds the pool's state
    // only weakly, so a buffer may outlive the pool.
    std::weak_ptr<State> weak = state_;
    PixelBuffer* raw = storage.get();
    PixelBufferRef buffer(raw, [weak, storage](PixelBuffer*) mutable {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            --state->outstanding;
            // When the pool is already gone this is skipped, and the storage is freed together
            // with the deleter that holds it.
            state->free.push_back(std::move(storage));
        }
    });
    return {std::move(buffer), kPixelBufferSuccess};
}

int PixelBufferPool::outstandingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->outstanding;
}

} // namespace velmora::platform::camera
