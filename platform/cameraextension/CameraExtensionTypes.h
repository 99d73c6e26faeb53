#pragma once

#include "platform/cameraextension/PixelBuffer.h"

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::platform::camera {

// A rational time, as camera clients count frame durations and presentation times.
struct Time {
    int64_t value = 0;
    int32_t timescale = 0;
    bool valid = false;

    static Time make(int64_t value, int32_t timescale) { return {value, timescale, timescale > 0}; }
    static Time invalid() { return {}; }
    double seconds() const { return valid ? static_cast<double>(value) / timescale : 0.0; }
    bool operator==(const Time&) const = default;
};

// The host clock (monotonic), in nanoseconds and as a time.
uint64_t hostTimeNanoseconds();
Time hostTimeNow();

struct VideoFormatDescription {
    PixelFormat mediaSubType;
    int32_t width;
    int32_t height;
    bool operator==(const VideoFormatDescription&) const = default;
};
using VideoFormatDescriptionRef = std::shared_ptr<const VideoFormatDescription>;

VideoFormatDescriptionRef makeVideoFormatDescription(PixelFormat format, int32_t width, int32_t height);
VideoFormatDescriptionRef makeVideoFormatDescriptionForImageBuffer(const PixelBufferRef& buffer);

struct SampleTimingInfo {
    Time duration;
    Time presentationTimeStamp;
    Time decodeTimeStamp;
};

struct SampleBuffer {
    PixelBufferRef imageBuffer;
    VideoFormatDescriptionRef formatDescription;
    SampleTimingInfo timing;
};
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

enum : int32_t { kSampleBufferSuccess = 0, kSampleBufferRequiredParameterMissing = -12731 };
struct SampleBufferResult {
    SampleBufferRef buffer;
    int32_t status;
};
// Fails when the picture or its description is missing or they do not match.
SampleBufferResult makeSampleBufferForImageBuffer(const PixelBufferRef& buffer,
                                                  const VideoFormatDescriptionRef& description,
                                                  const SampleTimingInfo& timing);

struct StreamFormat {
    VideoFormatDescriptionRef formatDescription;
    Time maxFrameDuration;
    Time minFrameDuration;
};

// A program that uses the camera. On this platform a client is a PipeWire node linked to ours.
struct Client {
    QUuid clientID;
    uint32_t nodeId = 0;
    QString name;
    // Reads the camera; false: writes into its sink.
    bool reads = true;
};
using ClientRef = std::shared_ptr<const Client>;

struct ScheduledOutput {
    uint64_t sequenceNumber = 0;
    uint64_t hostTimeInNanoseconds = 0;
};

enum class StreamDirection { Source, Sink };
enum class StreamClockType { HostTime };
enum class StreamDiscontinuityFlags : uint32_t { None = 0, Unknown = 1 };

// Property keys; values are carried in a QVariantMap keyed by them.
namespace PropertyKey {
inline const QString providerManufacturer = QStringLiteral("provider.manufacturer");
inline const QString providerName = QStringLiteral("provider.name");
inline const QString deviceTransportType = QStringLiteral("device.transportType");
inline const QString deviceModel = QStringLiteral("device.model");
inline const QString streamActiveFormatIndex = QStringLiteral("stream.activeFormatIndex");
inline const QString streamFrameDuration = QStringLiteral("stream.frameDuration");
inline const QString streamSinkBufferQueueSize = QStringLiteral("stream.sinkBufferQueueSize");
inline const QString streamSinkBuffersRequiredForStartup =
    QStringLiteral("stream.sinkBuffersRequiredForStartup");
inline const QString streamSinkBufferUnderrunCount = QStringLiteral("stream.sinkBufferUnderrunCount");
inline const QString streamSinkEndOfData = QStringLiteral("stream.sinkEndOfData");
} // namespace PropertyKey

// A custom property in the form camera clients address it: four-character selector, scope and element,
// e.g. "4cc_just_glob_0000".
QString customPropertyKey(const char selector[5], const char scope[5], uint32_t element);

// The value of a custom property; its payload is a text or data.
struct PropertyState {
    QVariant value;
};

using PropertyKeys = QSet<QString>;
using Properties = QVariantMap;

// Transport type of a virtual device, 'virt'.
constexpr uint32_t kTransportTypeVirtual = 0x76697274;

} // namespace velmora::platform::camera

Q_DECLARE_METATYPE(velmora::platform::camera::Time)
Q_DECLARE_METATYPE(velmora::platform::camera::PropertyState)
