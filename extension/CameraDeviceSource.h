#pragma once

#include "extension/CameraStreamOwner.h"
#include "platform/cameraextension/CameraExtensionDevice.h"
#include "platform/cameraextension/CameraExtensionStream.h"
#include "platform/cameraextension/PixelBufferConverter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/SyncQueue.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::platform {
class DistributedNotificationCenter;
}

namespace velmora::extension {

class CameraStreamSource;
class CameraStreamSink;
class FrameTimer;
class WebRTCSessionControlling;

using platform::camera::ClientRef;
using platform::camera::PixelBufferRef;
using platform::camera::SampleBufferRef;

// True when the machine's hardware name is "arm64" or "aarch64" (ARM64).
bool isArm64Machine();
// Frames a second of the device format, the streams and the frame timer: 30 on ARM64, else 10.
int frameRate();

// The serial queue through which, and only through which, the latest-frame slot is read and written.
platform::SyncQueue& sharedFrameQueue();

// The device source of the one virtual camera: the device with its output and sink streams, the frame
// pump, the latest-frame slot and the sink relay.
class CameraDeviceSource final : public platform::camera::CameraExtensionDeviceSource,
                                 public CameraStreamOwner {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kPoolAllocationThreshold = 5;

    // rate 0 takes frameRate(); the placeholder defaults to the extension's own picture.
    CameraDeviceSource(const QString& localizedName, platform::DistributedNotificationCenter& center,
                       int rate = 0,
                       QString placeholderPath = QStringLiteral(":/extension/background_idle.png"));
    ~CameraDeviceSource() override;
    CameraDeviceSource(const CameraDeviceSource&) = delete;
    CameraDeviceSource& operator=(const CameraDeviceSource&) = delete;

    platform::camera::CameraExtensionDevice* device() const { return device_.get(); }
    CameraStreamSource* streamSource() const { return _streamSource.get(); }
    CameraStreamSink* streamSink() const { return _streamSink.get(); }
    int rate() const { return frameRate_; }
    uint32_t streamingCounter() const override { return _streamingCounter.load(); }
    uint32_t streamingSinkCounter() const { return _streamingSinkCounter.load(); }
    bool sinkStarted() const { return sinkStarted_.load(); }
    platform::camera::VideoFormatDescriptionRef videoDescription() const;

    // The WebRTC session the device asks to start and stop; not owned. Set before the service starts.
    void setWebRTCSession(WebRTCSessionControlling* session) { session_.store(session); }
    WebRTCSessionControlling* webRTCSession() const override { return session_.load(); }
    bool webRTCClientIsConnected() const override;

    // The latest-frame slot. Both run synchronously on sharedFrameQueue() and may be called from any
    // thread; the WebRTC receiver stores every frame it gets with the setter, in whatever size and pixel
    // format it arrives. An empty reference empties the slot.
    PixelBufferRef globalCVPixelBuffer() const;
    void setGlobalCVPixelBuffer(PixelBufferRef buffer) override;

    // Posts one status line to the application. Safe from any thread.
    void postStatusText(const QString& text) const override;
    void postNotification(const QString& name) const override;

    // Frame pump and sink relay, called by the streams on the provider queue.
    void startStreaming() override;
    void stopStreaming() override;
    void startStreamingSink(const ClientRef& client) override;
    void stopStreamingSink() override;

    // Device properties.
    platform::camera::PropertyKeys availableProperties() const override;
    platform::camera::Properties
    devicePropertiesForProperties(const platform::camera::PropertyKeys& keys) override;
    bool setDeviceProperties(const platform::camera::Properties& properties) override;

    // One tick of the frame timer; public so a benchmark can drive the frame path directly.
    void renderNextFrame(const QImage& placeholder);
    // The placeholder as the pump shows it: the extension's picture stretched to 1280 x 720.
    QImage loadPlaceholder() const;

private:
    void sendLatestFrame();
    void sendFrame(const PixelBufferRef& buffer);
    // Received frames come in any size and format; the camera only ever carries its own.
    PixelBufferRef conformToDevice(const PixelBufferRef& buffer);
    void relaySinkSampleBuffer(const SampleBufferRef& sampleBuffer, uint64_t sequenceNumber,
                               const ClientRef& client);
    void registerObservers();

    platform::DistributedNotificationCenter& center_;
    const int frameRate_;
    const QString placeholderPath_;
    std::unique_ptr<platform::camera::CameraExtensionDevice> device_;
    std::unique_ptr<CameraStreamSource> _streamSource;
    std::unique_ptr<CameraStreamSink> _streamSink;
    std::atomic<uint32_t> _streamingCounter{0};
    std::atomic<uint32_t> _streamingSinkCounter{0};
    std::unique_ptr<FrameTimer> _timer;
    platform::DispatchQueue _timerQueue{QStringLiteral("timerQueue")};
    mutable std::mutex descriptionMutex_;
    platform::camera::VideoFormatDescriptionRef _videoDescription;
    std::unique_ptr<platform::camera::PixelBufferPool> _bufferPool;
    // Received frames converted to the camera's format on arrival.
    std::unique_ptr<platform::camera::PixelBufferPool> _convertedPool;
    platform::camera::PixelBufferPool::AuxAttributes _bufferAuxAttributes;
    platform::camera::PixelBufferConverter converter_{platform::camera::PixelFormat::BGRA, kWidth, kHeight};
    std::atomic<WebRTCSessionControlling*> session_{nullptr};
    PixelBufferRef globalCVPixelBuffer_Value;
    std::function<void()> serveNewFrame_; // the running timer's kicker; on sharedFrameQueue()
    std::atomic<bool> sinkStarted_{false};
    platform::camera::SampleTimingInfo lastTimingInfo;
    QObject observerContext_;
};

} // namespace velmora::extension
