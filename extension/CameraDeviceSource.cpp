/*
 * Feeds one virtual camera with 1280 x 720 BGRA frames from three places: the latest received
 * frame, a placeholder picture, or buffers a client writes to the sink stream. While streaming, a
 * timer calls renderNextFrame(), which sends the frame in the slot or, if the slot is empty, the
 * placeholder. setGlobalCVPixelBuffer() fills the slot and kicks the timer, so a new frame need
 * not wait for the next tick. Sink buffers bypass the slot: relaySinkSampleBuffer() sends each one
 * on and asks for the next. The slot and the kicker are touched only on sharedFrameQueue(), the
 * video description only under its mutex once construction is over.
 */
#include "extension/CameraDeviceSource.h"

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/MachineInfo.h"

#include "extension/CameraStreamSink.h"
#include "extension/CameraStreamSource.h"
#include "extension/ExtensionNotifications.h"
#include "extension/FrameTimer.h"
#include "extension/WebRTCSessionControlling.h"
#include "platform/foundation/Log.h"

#include <QPainter>
#include <cmath>
#include <cstring>

namespace velmora::extension {

using namespace platform::camera;

bool isArm64Machine() {
    // Apple silicon runs the camera at 30 frames a second; "aarch64" is the same machine on Linux.
    static const bool value = platform::MachineInfo::isAppleSilicon();
    return value;
}

int frameRate() {
    static const int value = isArm64Machine() ? 30 : 10;
    return value;
}

platform::SyncQueue& sharedFrameQueue() {
    static platform::SyncQueue queue(QStringLiteral("globalBackgroundSyncronizeSharedData"));
    return queue;
}

CameraDeviceSource::CameraDeviceSource(const QString& localizedName,
                                       platform::DistributedNotificationCenter& center, int rate,
                                       QString placeholderPath)
    : center_(center), frameRate_(rate > 0 ? rate : frameRate()),
      placeholderPath_(std::move(placeholderPath)) {
    registerObservers();

    // A new identifier at every start: clients must not take it for the same camera across runs.
    const QUuid deviceID = QUuid::createUuid();
    device_ = std::make_unique<CameraExtensionDevice>(
        localizedName, deviceID, deviceID.toString(QUuid::WithoutBraces).toUpper(), this);
    _videoDescription = makeVideoFormatDescription(PixelFormat::BGRA, kWidth, kHeight);
    // One pool serves the timer's placeholder frames, the other the converted frames. Converted
    // frames can stay in the slot for long, and this way they take no buffers from the
    // placeholder's pool. Only requests to the first pool carry the allocation threshold.
    _bufferPool = std::make_unique<PixelBufferPool>(PixelFormat::BGRA, kWidth, kHeight);
    _convertedPool = std::make_unique<PixelBufferPool>(PixelFormat::BGRA, kWidth, kHeight);
    // Kept as a fraction, 1/30 s at 30 frames a second, which no decimal value would hold exactly.
    const Time frameDuration = Time::make(1, frameRate_);
    const StreamFormat streamFormat{_videoDescription, frameDuration, frameDuration};
    _bufferAuxAttributes.allocationThreshold = kPoolAllocationThreshold;

    _streamSource = std::make_unique<CameraStreamSource>(
        QStringLiteral("VELMORA.Stream.Video"), QUuid::createUuid(), streamFormat, *device_, center_, this);
    _streamSink =
        std::make_unique<CameraStreamSink>(QStringLiteral("VELMORA.Stream.Video.Sink"), QUuid::createUuid(),
                                           streamFormat, *device_, center_, this);
    QString error;
    // If the source stream is refused the sink is not tried, so the error text belongs to the
    // first failure. Construction goes on either way, and the failure shows only as a status line.
    if (!device_->addStream(_streamSource->stream(), &error) ||
        !device_->addStream(_streamSink->stream(), &error))
        postStatusText(QStringLiteral("❌ init error: ") + error);
}

CameraDeviceSource::~CameraDeviceSource() {
    if (_timer)
        _timer->cancel();
    // The tick uses this object and its pools. After the cancel, this empty job waits behind a
    // tick that is already on the queue, so that none is running when the members go.
    _timerQueue.sync([] {});
    // _timerQueue is declared after _timer and would be destroyed before it, so the timer is
    // released by hand while its queue still exists.
    _timer.reset();
    sinkStarted_ = false;
}

void CameraDeviceSource::registerObservers() {
    // Turns a session method without arguments into an observer. The session is looked up at each
    // notification, so observers can be registered before one is set; until then a notification
    // does nothing.
    auto forward = [this](void (WebRTCSessionControlling::*op)()) {
        return [this, op](const QString&, const std::optional<QString>&) {
            if (auto* session = webRTCSession())
                (session->*op)();
        };
    };
    // Part of the extension's interface for any poster on the user's session bus; the four that steer the
    // session below are taken from the application only.
    center_.addObserver(
        NotificationName::wantToWatch, &observerContext_,
        [this](const QString& name, const std::optional<QString>&) {
            // Called before the session is looked up, so it runs for each notification even when
            // there is no session to tell.
            const quint64 merged = center_.takeMergedFromStrangers(name);
            if (auto* session = webRTCSession())
                session->outsideWantsToWatch(merged);
        },
        platform::DistributedNotificationCenter::Senders::anyone);
    // Written out because forward() takes only methods without arguments, and this one passes a
    // flag.
    center_.addObserver(NotificationName::restartWebRTC, &observerContext_,
                        [this](const QString&, const std::optional<QString>&) {
                            if (auto* session = webRTCSession())
                                session->restartWebRTC(false);
                        });
    center_.addObserver(NotificationName::stopWebRTC, &observerContext_,
                        forward(&WebRTCSessionControlling::stopWebRTC));
    center_.addObserver(NotificationName::killWebRTC, &observerContext_,
                        forward(&WebRTCSessionControlling::killWebRTC));
    center_.addObserver(NotificationName::forceStartWebRTC, &observerContext_,
                        forward(&WebRTCSessionControlling::forceStartWebRTC));
}

VideoFormatDescriptionRef CameraDeviceSource::videoDescription() const {
    // sendFrame() replaces the description from the timer's queue while others may be reading it
    // here.
    std::lock_guard lock(descriptionMutex_);
    return _videoDescription;
}

bool CameraDeviceSource::webRTCClientIsConnected() const {
    // Loaded once into a local, so that the null check and the call use the same pointer even if
    // the session is changed in between.
    auto* session = webRTCSession();
    return session && session->webRTCClientIsConnected();
}

PixelBufferRef CameraDeviceSource::globalCVPixelBuffer() const {
    PixelBufferRef value;
    // Only the reference is copied on the queue, not the pixels, so readers hold up the receiver
    // for a moment at most.
    sharedFrameQueue().sync([&] { value = globalCVPixelBuffer_Value; });
    return value;
}

void CameraDeviceSource::setGlobalCVPixelBuffer(PixelBufferRef buffer) {
    // A frame of another size or format is brought to the camera's once, as it arrives, into a pooled
    // buffer: every tick that shows it then only hands it on.
    if (buffer && !converter_.conforms(*buffer)) {
        // Converted before the queue is entered, so that scaling a large frame does not block
        // those who read the slot.
        buffer = conformToDevice(buffer);
        // A failed conversion returns before the slot is touched, so it does not empty the slot
        // and bring the placeholder back.
        if (!buffer) {
            Log::system(Log::Level::error,
                        QStringLiteral("a received frame could not be converted; keeping the last"));
            return;
        }
    }
    PixelBufferRef old;
    // The kicker is copied on the queue, because startStreaming() replaces it there, but called
    // outside it: the frame it sets off reads the slot through the same queue.
    std::function<void()> serve;
    sharedFrameQueue().sync([&] {
        old = std::move(globalCVPixelBuffer_Value);
        // Emptying the slot kicks nothing; the placeholder comes back with the next regular tick.
        if (buffer)
            serve = serveNewFrame_;
        globalCVPixelBuffer_Value = std::move(buffer);
    });
    // The old frame is released here, outside the queue. The new one goes out now, not at the next tick.
    if (serve)
        serve();
}

void CameraDeviceSource::postStatusText(const QString& text) const {
    extension::postStatusText(center_, text);
}

void CameraDeviceSource::postNotification(const QString& name) const {
    center_.post(name);
}

PropertyKeys CameraDeviceSource::availableProperties() const {
    return {PropertyKey::deviceTransportType, PropertyKey::deviceModel};
}

Properties CameraDeviceSource::devicePropertiesForProperties(const PropertyKeys& keys) {
    Properties result;
    if (keys.contains(PropertyKey::deviceTransportType))
        result.insert(PropertyKey::deviceTransportType, kTransportTypeVirtual);
    if (keys.contains(PropertyKey::deviceModel))
        result.insert(PropertyKey::deviceModel, QStringLiteral("VELMORA Camera Model"));
    return result;
}

bool CameraDeviceSource::setDeviceProperties(const Properties&) {
    // Reports success but stores nothing: the transport type and model given out above are fixed.
    return true;
}

QImage CameraDeviceSource::loadPlaceholder() const {
    QImage picture(placeholderPath_);
    if (picture.isNull()) {
        // Without our picture the camera still shows a calm, even frame rather than nothing.
        Log::system(Log::Level::error,
                    QStringLiteral("placeholder picture missing: %1").arg(placeholderPath_));
        picture = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(24, 24, 28));
    }
    // Stretched to the frame whatever its own size, once per start instead of at every tick.
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CameraDeviceSource::startStreaming() {
    if (!_bufferPool)
        return;
    const QImage placeholder = loadPlaceholder();
    ++_streamingCounter;
    // A further start replaces the running timer instead of adding one, so a single timer serves
    // all starts and the counter alone tells how many there were.
    if (_timer)
        _timer->cancel();
    // Whole nanoseconds, rounded down: 33,333,333 at 30 frames a second and 100,000,000 at 10.
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / frameRate_);
    // The picture is captured by value. QImage shares its pixels between copies, so the ticks use
    // the one loaded above without copying it.
    _timer = std::make_unique<FrameTimer>(_timerQueue, period,
                                          [this, placeholder] { renderNextFrame(placeholder); });
    // Stored before the timer is resumed and on the queue where setGlobalCVPixelBuffer() reads it,
    // so frames that arrive from now on kick the new timer and not the one just cancelled.
    sharedFrameQueue().sync([kick = _timer->kicker(), this] { serveNewFrame_ = kick; });
    _timer->resume();
}

void CameraDeviceSource::stopStreaming() {
    // Only the last stop ends the timer: from 2 the counter falls to 1 and frames go on, from 1 it
    // falls to 0 and the timer goes. A stop too many leaves it at 0, where subtracting would wrap
    // the unsigned counter round to a huge value.
    if (_streamingCounter.load() > 1) {
        --_streamingCounter;
        return;
    }
    _streamingCounter = 0;
    if (_timer) {
        _timer->cancel();
        _timer.reset();
    }
}

void CameraDeviceSource::renderNextFrame(const QImage& placeholder) {
    auto [buffer, status] = _bufferPool->createPixelBuffer(_bufferAuxAttributes);
    // Not a reason to leave yet: a received frame needs no buffer from this pool and can still go
    // out below.
    if (status != kPixelBufferSuccess)
        Log::system(Log::Level::error, QString::asprintf("out of pixel buffers %d", status));
    // A received frame takes precedence over the placeholder. sendLatestFrame() reads the slot
    // again, so if it was emptied in between, sendFrame() gets a null buffer, logs it and this
    // tick sends nothing.
    if (globalCVPixelBuffer()) {
        sendLatestFrame();
        return;
    }
    if (!buffer)
        return;
    // The picture is already premultiplied BGRA at the buffer's size: clearing and drawing it over the
    // whole rectangle leaves exactly its pixels, so copy them.
    if (placeholder.width() == buffer->width() && placeholder.height() == buffer->height() &&
        placeholder.format() == QImage::Format_ARGB32_Premultiplied) {
        // At 1280 pixels this is 5120 bytes. The rows are copied one by one because the buffer's
        // own row length, bytesPerRow(), may be larger.
        const int rowBytes = buffer->width() * 4;
        for (int y = 0; y < buffer->height(); ++y)
            std::memcpy(buffer->baseAddress() + static_cast<size_t>(y) * buffer->bytesPerRow(),
                        placeholder.constScanLine(y), rowBytes);
    } else {
        // Wraps the buffer's memory without copying it, so the painter draws straight into the
        // frame to be sent.
        QImage target(buffer->baseAddress(), buffer->width(), buffer->height(), buffer->bytesPerRow(),
                      QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        // A pooled buffer may still hold an earlier frame. Source mode overwrites it with
        // transparent pixels; with SourceOver, filling with transparent would change nothing and
        // the old picture would show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(target.rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(target.rect(), placeholder);
    }
    sendFrame(buffer);
}

void CameraDeviceSource::sendLatestFrame() {
    sendFrame(globalCVPixelBuffer());
}

// Gives back the same buffer when it already fits, a pooled converted copy when it does not, and
// null when there is no buffer or the conversion fails. Frames from the slot were converted on
// arrival, so for them the call in sendFrame() costs only the check.
PixelBufferRef CameraDeviceSource::conformToDevice(const PixelBufferRef& buffer) {
    if (!buffer || converter_.conforms(*buffer))
        return buffer;
    auto [output, status] = _convertedPool->createPixelBuffer();
    if (!output)
        return nullptr;
    return converter_.convertInto(*buffer, *output) ? output : nullptr;
}

void CameraDeviceSource::sendFrame(const PixelBufferRef& input) {
    if (!input) {
        Log::system(Log::Level::defaultLevel,
                    QStringLiteral("========= Response Code101 %1").arg(QStringLiteral("bad buffer")));
        return;
    }
    const PixelBufferRef frame = conformToDevice(input);
    auto description = makeVideoFormatDescriptionForImageBuffer(frame);
    if (!description) {
        Log::system(
            Log::Level::defaultLevel,
            QStringLiteral("========= Response Code10 %1").arg(kSampleBufferRequiredParameterMissing));
        return;
    }
    {
        // Held only for the swap, so that sending the frame never makes videoDescription() wait.
        std::lock_guard lock(descriptionMutex_);
        _videoDescription = description;
    }
    // Read once and used both as the presentation time and, in nanoseconds, as the host time, so
    // that the two agree: 2.5 s is sent as 2,500,000,000. Duration and decode time are marked
    // invalid, as a frame sent live has none to give.
    const Time now = hostTimeNow();
    auto [sample, status] = makeSampleBufferForImageBuffer(
        frame, description, SampleTimingInfo{Time::invalid(), now, Time::invalid()});
    if (status != kSampleBufferSuccess) {
        Log::system(Log::Level::defaultLevel, QStringLiteral("========= Response Code10 %1").arg(status));
        return;
    }
    _streamSource->stream()->sendSampleBuffer(sample, StreamDiscontinuityFlags::None,
                                              static_cast<uint64_t>(now.seconds() * 1000000000.0));
}

void CameraDeviceSource::startStreamingSink(const ClientRef& client) {
    ++_streamingSinkCounter;
    // Set before the first request, because relaySinkSampleBuffer() asks for another buffer only
    // while it is true.
    sinkStarted_ = true;
    // Starts a chain: the handler relays what it gets and then makes the next request itself. The
    // client reference is captured by value so that it stays valid from one request to the next.
    _streamSink->stream()->consumeSampleBufferFromClient(
        client, [this, client](SampleBufferRef sample, uint64_t sequence, StreamDiscontinuityFlags, bool,
                               std::optional<QString>) { relaySinkSampleBuffer(sample, sequence, client); });
}

void CameraDeviceSource::stopStreamingSink() {
    // Breaks the chain of requests. A buffer already asked for is still relayed when it comes, but
    // no other is requested after it.
    sinkStarted_ = false;
    if (_streamingSinkCounter.load() > 1)
        --_streamingSinkCounter;
    else
        _streamingSinkCounter = 0;
}

void CameraDeviceSource::relaySinkSampleBuffer(const SampleBufferRef& sample, uint64_t sequenceNumber,
                                               const ClientRef& client) {
    // A callback without a sample relays and reports nothing, yet the request at the end is still
    // made, so an empty answer does not end the relay.
    if (sample) {
        // The output report carries the time the buffer was handled here, not the time the client
        // wrote into it.
        lastTimingInfo.presentationTimeStamp = hostTimeNow();
        const ScheduledOutput output{
            sequenceNumber, static_cast<uint64_t>(lastTimingInfo.presentationTimeStamp.seconds() * 1e9)};
        // With nobody reading the camera the frame is skipped, but it is still reported as output
        // below, so the writing client hears back for each sample.
        if (_streamingCounter.load() != 0) {
            // A client may write any size or format; only the device's one format goes out.
            const PixelBufferRef frame = conformToDevice(sample->imageBuffer);
            auto description = makeVideoFormatDescriptionForImageBuffer(frame);
            Time pts = sample->timing.presentationTimeStamp;
            // A time that is not a valid finite value would give readers a nonsense clock: use now.
            if (!pts.valid || !std::isfinite(pts.seconds()))
                pts = lastTimingInfo.presentationTimeStamp;
            // The client's duration and decode time are passed on as they came; only the
            // presentation time may have been replaced.
            auto [out, status] = makeSampleBufferForImageBuffer(
                frame, description,
                SampleTimingInfo{sample->timing.duration, pts, sample->timing.decodeTimeStamp});
            // A frame that could not be wrapped is dropped without a log line and is still
            // reported below.
            if (status == kSampleBufferSuccess)
                _streamSource->stream()->sendSampleBuffer(out, StreamDiscontinuityFlags::None,
                                                          static_cast<uint64_t>(pts.seconds() * 1e9));
        }
        _streamSink->stream()->notifyScheduledOutputChanged(output);
    }
    // Asked for last, after this sample has been sent and reported, so that buffers go out in the
    // order they were received.
    if (sinkStarted_.load())
        _streamSink->stream()->consumeSampleBufferFromClient(
            client,
            [this, client](SampleBufferRef next, uint64_t sequence, StreamDiscontinuityFlags, bool,
                           std::optional<QString>) { relaySinkSampleBuffer(next, sequence, client); });
}

} // namespace velmora::extension
