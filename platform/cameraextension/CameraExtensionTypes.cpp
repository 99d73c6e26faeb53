/*
 * Builds the values that streams hand on: host times, format descriptions, and sample buffers that
 * tie a picture to its description and timing. A missing picture or an unusable size gives a null
 * description, and the sample buffer step turns that into a failure status.
 */
#include "platform/cameraextension/CameraExtensionTypes.h"

#include <ctime>

namespace velmora::platform::camera {

uint64_t hostTimeNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before multiplying, so the product is 64-bit: 2 s and 5 ns give
    // 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

Time hostTimeNow() {
    return Time::make(static_cast<int64_t>(hostTimeNanoseconds()), 1000000000);
}

VideoFormatDescriptionRef makeVideoFormatDescription(PixelFormat format, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    return std::make_shared<const VideoFormatDescription>(VideoFormatDescription{format, width, height});
}

VideoFormatDescriptionRef makeVideoFormatDescriptionForImageBuffer(const PixelBufferRef& buffer) {
    if (!buffer)
        return nullptr;
    return makeVideoFormatDescription(buffer->pixelFormat(), buffer->width(), buffer->height());
}

SampleBufferResult makeSampleBufferForImageBuffer(const PixelBufferRef& buffer,
                                                  const VideoFormatDescriptionRef& description,
                                                  const SampleTimingInfo& timing) {
    // The null tests come first because the comparisons dereference both; a 1280 by 720
    // description for a 1920 by 1080 picture is then refused.
    if (!buffer || !description || description->mediaSubType != buffer->pixelFormat() ||
        description->width != buffer->width() || description->height != buffer->height())
        return {nullptr, kSampleBufferRequiredParameterMissing};
    return {std::make_shared<const SampleBuffer>(SampleBuffer{buffer, description, timing}),
            kSampleBufferSuccess};
}

// Exactly four characters are read from each text, so neither may be shorter. The element is
// padded to four digits: 12 ends the key as 0012, while 12345 keeps all five.
QString customPropertyKey(const char selector[5], const char scope[5], uint32_t element) {
    return QStringLiteral("4cc_%1_%2_%3")
        .arg(QString::fromLatin1(selector, 4), QString::fromLatin1(scope, 4))
        .arg(element, 4, 10, QLatin1Char('0'));
}

} // namespace velmora::platform::camera
