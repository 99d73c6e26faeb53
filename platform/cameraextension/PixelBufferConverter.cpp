/*
 * Converts and scales pictures to one fixed format and size through GStreamer, working directly on
 * the memory of the input and output buffers. A picture that already conforms is passed through;
 * otherwise a target is allocated and filled by the same path that callers with their own output
 * use. One converter is kept between calls and rebuilt when the input's format or size changes. A
 * mutex covers both this cache and the conversion, so concurrent calls take turns.
 */
#include "platform/cameraextension/PixelBufferConverter.h"

#include "platform/gstreamer/GstInit.h"

#include <gst/gst.h>
#include <gst/video/video.h>

namespace velmora::platform::camera {

namespace {
GstVideoFormat toGst(PixelFormat format) {
    switch (format) {
    case PixelFormat::BGRA:
        return GST_VIDEO_FORMAT_BGRA;
    case PixelFormat::BGRx:
        return GST_VIDEO_FORMAT_BGRx;
    case PixelFormat::RGBA:
        return GST_VIDEO_FORMAT_RGBA;
    case PixelFormat::RGBx:
        return GST_VIDEO_FORMAT_RGBx;
    case PixelFormat::I420:
        return GST_VIDEO_FORMAT_I420;
    case PixelFormat::NV12:
        return GST_VIDEO_FORMAT_NV12;
    case PixelFormat::YUY2:
        return GST_VIDEO_FORMAT_YUY2;
    }
    return GST_VIDEO_FORMAT_UNKNOWN;
}

// A video info that describes our own memory layout, so GStreamer reads the planes in place.
bool describe(const PixelBuffer& buffer, GstVideoInfo& info) {
    // This fills in GStreamer's default layout, so our offsets, strides and size have to be
    // written after it or they would be overwritten.
    if (!gst_video_info_set_format(&info, toGst(buffer.pixelFormat()), static_cast<guint>(buffer.width()),
                                   static_cast<guint>(buffer.height())))
        return false;
    if (static_cast<int>(GST_VIDEO_INFO_N_PLANES(&info)) != buffer.planeCount())
        return false;
    for (int i = 0; i < buffer.planeCount(); ++i) {
        info.offset[i] = buffer.plane(i).offset;
        info.stride[i] = buffer.plane(i).bytesPerRow;
    }
    info.size = buffer.dataSize();
    return true;
}

// No destroy notify is given, so GStreamer never frees the pixels and the PixelBuffer must outlive
// the returned wrapper. The read-only flag makes mapping it for writing fail.
GstBuffer* wrap(const PixelBuffer& buffer) {
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(buffer.baseAddress(0)),
                                       buffer.dataSize(), 0, buffer.dataSize(), nullptr, nullptr);
}
} // namespace

struct PixelBufferConverter::Cache {
    PixelFormat format;
    int width = 0;
    int height = 0;
    GstVideoConverter* converter = nullptr;
    GstVideoInfo in;
    GstVideoInfo out;
    ~Cache() {
        if (converter)
            gst_video_converter_free(converter);
    }
};

PixelBufferConverter::PixelBufferConverter(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height) {
    // GStreamer has to be initialized before any of its objects are created in convertInto.
    gstreamer::ensureInitialized();
}

PixelBufferConverter::~PixelBufferConverter() = default;

PixelBufferRef PixelBufferConverter::convert(const PixelBufferRef& input) {
    if (!input)
        return nullptr;
    // The caller gets the same buffer back, not a copy, so writing into the result would change
    // the input too.
    if (conforms(*input))
        return input;
    auto output = PixelBuffer::create(format_, width_, height_);
    return output && convertInto(*input, *output) ? output : nullptr;
}

bool PixelBufferConverter::convertInto(const PixelBuffer& input, PixelBuffer& output) {
    if (!conforms(output))
        return false;
    std::lock_guard lock(mutex_);
    if (!cache_ || cache_->format != input.pixelFormat() || cache_->width != input.width() ||
        cache_->height != input.height()) {
        // Built aside and stored only when complete, so a failure on the way leaves the previous
        // converter in place.
        auto cache = std::make_unique<Cache>();
        cache->format = input.pixelFormat();
        cache->width = input.width();
        cache->height = input.height();
        if (!describe(input, cache->in) || !describe(output, cache->out))
            return false;
        // Linear scaling on one thread: cheap enough for a frame period and predictable in cost.
        GstStructure* config = gst_structure_new(
            "config", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
            GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
        // The converter takes ownership of config, so it is not freed here.
        cache->converter = gst_video_converter_new(&cache->in, &cache->out, config);
        if (!cache->converter)
            return false;
        cache_ = std::move(cache);
    }
    GstBuffer* inBuf = wrap(input);
    GstBuffer* outBuf = gst_buffer_new_wrapped_full(
        GstMemoryFlags(0), output.baseAddress(0), output.dataSize(), 0, output.dataSize(), nullptr, nullptr);
    GstVideoFrame inFrame;
    GstVideoFrame outFrame;
    bool ok = false;
    // The output is mapped only after the input, and each successful map is undone by its own
    // unmap. If either map fails, nothing is converted and the result is false.
    if (gst_video_frame_map(&inFrame, &cache_->in, inBuf, GST_MAP_READ)) {
        if (gst_video_frame_map(&outFrame, &cache_->out, outBuf, GST_MAP_WRITE)) {
            gst_video_converter_frame(cache_->converter, &inFrame, &outFrame);
            gst_video_frame_unmap(&outFrame);
            ok = true;
        }
        gst_video_frame_unmap(&inFrame);
    }
    // This drops only the wrappers; the converted pixels stay in the output's own memory.
    gst_buffer_unref(inBuf);
    gst_buffer_unref(outBuf);
    return ok;
}

} // namespace velmora::platform::camera
