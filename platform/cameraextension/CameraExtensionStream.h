#pragma once

#include "platform/cameraextension/CameraExtensionSources.h"

#include <QString>
#include <QUuid>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora::platform::camera {

class CameraExtensionDevice;

// Where a stream's frames go to and come from: a PipeWire node once the service runs.
class StreamTransport {
public:
    virtual ~StreamTransport() = default;
    virtual bool send(const PixelBufferRef& buffer) = 0;
    // Frames that reached the readers so far.
    virtual uint64_t deliveredCount() const { return 0; }
};

// One stream of the virtual camera. A source stream carries frames to the camera's readers; a sink
// stream takes frames that a client writes into it.
class CameraExtensionStream {
public:
    using ConsumeCompletion = std::function<void(SampleBufferRef sampleBuffer, uint64_t sequenceNumber,
                                                 StreamDiscontinuityFlags discontinuity,
                                                 bool hasMoreSampleBuffers, std::optional<QString> error)>;

    CameraExtensionStream(QString localizedName, QUuid streamID, StreamDirection direction,
                          StreamClockType clockType, CameraExtensionStreamSource* source);
    ~CameraExtensionStream();
    CameraExtensionStream(const CameraExtensionStream&) = delete;
    CameraExtensionStream& operator=(const CameraExtensionStream&) = delete;

    const QString& localizedName() const { return localizedName_; }
    const QUuid& streamID() const { return streamID_; }
    StreamDirection direction() const { return direction_; }
    StreamClockType clockType() const { return clockType_; }
    CameraExtensionStreamSource* source() const { return source_; }
    CameraExtensionDevice* device() const { return device_; }

    // Source streams: puts one frame on the stream. Safe from any thread.
    void sendSampleBuffer(const SampleBufferRef& sampleBuffer, StreamDiscontinuityFlags discontinuity,
                          uint64_t hostTimeInNanoseconds);
    // Sink streams: asks for the next buffer the client writes; the completion runs on the provider
    // queue. One request at a time; a newer request replaces one still waiting.
    void consumeSampleBufferFromClient(const ClientRef& client, ConsumeCompletion completion);
    void notifyScheduledOutputChanged(const ScheduledOutput& output);

    // What the stream did, for whoever inspects it (tests, diagnostics).
    uint64_t sentSampleCount() const { return sent_.load(); }
    // Frames the transport handed to the camera's readers.
    uint64_t deliveredCount() const;
    SampleBufferRef lastSentSampleBuffer() const;
    std::optional<ScheduledOutput> lastScheduledOutput() const;

    // Reading and writing properties the way a client does: through the source, on the provider queue.
    Properties properties(const PropertyKeys& keys);
    bool setProperties(const Properties& properties);

    // Layer internals: the device and the service wire these.
    void attach(CameraExtensionDevice* device) { device_ = device; }
    void setTransport(StreamTransport* transport);
    // A buffer the client wrote into a sink stream (any thread).
    void deliverFromClient(const PixelBufferRef& buffer);

private:
    void completePendingLocked(std::unique_lock<std::mutex>& lock);

    QString localizedName_;
    QUuid streamID_;
    StreamDirection direction_;
    StreamClockType clockType_;
    CameraExtensionStreamSource* source_;
    CameraExtensionDevice* device_ = nullptr;

    mutable std::mutex mutex_;
    StreamTransport* transport_ = nullptr;
    std::atomic<uint64_t> sent_{0};
    SampleBufferRef lastSent_;
    std::optional<ScheduledOutput> lastScheduled_;
    PixelBufferRef pendingFromClient_;
    ClientRef requestClient_;
    ConsumeCompletion request_;
    uint64_t sequence_ = 0;
};

} // namespace velmora::platform::camera
