/*
 * Carries frames both ways between the extension and its clients. A source stream passes each
 * sample's picture to the transport at once; a sink stream pairs one waiting request with one
 * waiting picture, in whichever order they arrive, and queues the completion on the provider
 * queue. One mutex guards the transport and both waiting slots. Sink delivery needs the stream
 * attached to a device that has a provider.
 */
#include "platform/cameraextension/CameraExtensionStream.h"

#include "platform/cameraextension/CameraExtensionDevice.h"
#include "platform/cameraextension/CameraExtensionProvider.h"

namespace velmora::platform::camera {

namespace {
DispatchQueue* providerQueue(CameraExtensionDevice* device) {
    return device && device->provider() ? &device->provider()->queue() : nullptr;
}
} // namespace

CameraExtensionStream::CameraExtensionStream(QString localizedName, QUuid streamID, StreamDirection direction,
                                             StreamClockType clockType, CameraExtensionStreamSource* source)
    : localizedName_(std::move(localizedName)), streamID_(streamID), direction_(direction),
      clockType_(clockType), source_(source) {}

CameraExtensionStream::~CameraExtensionStream() = default;

void CameraExtensionStream::sendSampleBuffer(const SampleBufferRef& sampleBuffer, StreamDiscontinuityFlags,
                                             uint64_t) {
    if (!sampleBuffer || direction_ != StreamDirection::Source)
        return;
    // The transport is used under the lock, so that a service being withdrawn waits for a send in flight.
    std::lock_guard lock(mutex_);
    // Recorded even with no transport set, so sentSampleCount() can run ahead of deliveredCount().
    lastSent_ = sampleBuffer;
    ++sent_;
    if (transport_)
        transport_->send(sampleBuffer->imageBuffer);
}

void CameraExtensionStream::consumeSampleBufferFromClient(const ClientRef& client,
                                                          ConsumeCompletion completion) {
    std::unique_lock lock(mutex_);
    requestClient_ = client;
    // A request still waiting is overwritten here and its completion is not called.
    request_ = std::move(completion);
    completePendingLocked(lock);
}

void CameraExtensionStream::deliverFromClient(const PixelBufferRef& buffer) {
    std::unique_lock lock(mutex_);
    // The sink keeps one buffer: a newer one replaces a buffer nobody asked for yet.
    pendingFromClient_ = buffer;
    completePendingLocked(lock);
}

// Expects the lock held and returns with it held, but may release it in between, so callers must
// not rely on guarded state read before the call.
void CameraExtensionStream::completePendingLocked(std::unique_lock<std::mutex>& lock) {
    if (!request_ || !pendingFromClient_)
        return;
    DispatchQueue* queue = providerQueue(device_);
    // Without a queue both slots stay filled, and the next request or delivery tries again.
    if (!queue)
        return;
    const Time now = hostTimeNow();
    // Only a presentation time is given, so duration and decode time stay invalid. The description
    // is made from the same picture, so the two cannot disagree.
    auto made = makeSampleBufferForImageBuffer(pendingFromClient_,
                                               makeVideoFormatDescriptionForImageBuffer(pendingFromClient_),
                                               SampleTimingInfo{Time::invalid(), now, Time::invalid()});
    ConsumeCompletion completion = std::move(request_);
    // A moved-from std::function may still test as set, which would let the next picture be
    // matched with a request already served.
    request_ = nullptr;
    requestClient_.reset();
    pendingFromClient_.reset();
    const uint64_t sequence = ++sequence_;
    // The queue is entered with the mutex free, so a completion that asks for the next buffer does
    // not have to wait for this call.
    lock.unlock();
    queue->async([completion = std::move(completion), sample = made.buffer, sequence] {
        completion(sample, sequence, StreamDiscontinuityFlags::None, false, std::nullopt);
    });
    lock.lock();
}

void CameraExtensionStream::notifyScheduledOutputChanged(const ScheduledOutput& output) {
    std::lock_guard lock(mutex_);
    lastScheduled_ = output;
}

uint64_t CameraExtensionStream::deliveredCount() const {
    std::lock_guard lock(mutex_);
    return transport_ ? transport_->deliveredCount() : 0;
}

SampleBufferRef CameraExtensionStream::lastSentSampleBuffer() const {
    std::lock_guard lock(mutex_);
    return lastSent_;
}

std::optional<ScheduledOutput> CameraExtensionStream::lastScheduledOutput() const {
    std::lock_guard lock(mutex_);
    return lastScheduled_;
}

void CameraExtensionStream::setTransport(StreamTransport* transport) {
    std::lock_guard lock(mutex_);
    // Senders hold the same mutex for the whole send, so once this returns none of them still uses
    // the previous transport.
    transport_ = transport;
}

Properties CameraExtensionStream::properties(const PropertyKeys& keys) {
    Properties result;
    if (DispatchQueue* queue = providerQueue(device_))
        queue->sync([&] { result = source_->streamPropertiesForProperties(keys); });
    else
        result = source_->streamPropertiesForProperties(keys);
    return result;
}

bool CameraExtensionStream::setProperties(const Properties& properties) {
    bool ok = false;
    if (DispatchQueue* queue = providerQueue(device_))
        queue->sync([&] { ok = source_->setStreamProperties(properties); });
    else
        ok = source_->setStreamProperties(properties);
    return ok;
}

} // namespace velmora::platform::camera
