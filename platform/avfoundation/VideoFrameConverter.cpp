#include "platform/avfoundation/VideoFrameConverter.h"

#include <algorithm>
#include <array>
#include <optional>

namespace velmora::platform {

namespace {

using Format = QVideoFrameFormat;

// One sample of a frame: its plane, and where it lies in a row (its byte at (x >> xShift) * step + offset)
// and in the plane (row >> yShift).
struct Sample {
    int plane = 0, xShift = 0, yShift = 0, step = 1, offset = 0;
};

struct Layout {
    Sample y, cb, cr;
};

// The 8-bit YUV layouts decoders give: 4:2:0 in three planes or with interleaved chroma, 4:2:2 planar or
// packed, and packed 4:4:4 with alpha (a VP8 stream with an alpha channel decodes to it), which Qt would
// otherwise draw through its own matrix.
std::optional<Layout> layoutOf(Format::PixelFormat format) {
    switch (format) {
    case Format::Format_YUV420P:
        return Layout{{0, 0, 0, 1, 0}, {1, 1, 1, 1, 0}, {2, 1, 1, 1, 0}};
    case Format::Format_YV12:
        return Layout{{0, 0, 0, 1, 0}, {2, 1, 1, 1, 0}, {1, 1, 1, 1, 0}};
    case Format::Format_NV12:
        return Layout{{0, 0, 0, 1, 0}, {1, 1, 1, 2, 0}, {1, 1, 1, 2, 1}};
    case Format::Format_NV21:
        return Layout{{0, 0, 0, 1, 0}, {1, 1, 1, 2, 1}, {1, 1, 1, 2, 0}};
    case Format::Format_YUV422P:
        return Layout{{0, 0, 0, 1, 0}, {1, 1, 0, 1, 0}, {2, 1, 0, 1, 0}};
    case Format::Format_YUYV: // Y0 U Y1 V
        return Layout{{0, 0, 0, 2, 0}, {0, 1, 0, 4, 1}, {0, 1, 0, 4, 3}};
    case Format::Format_UYVY: // U Y0 V Y1
        return Layout{{0, 0, 0, 2, 1}, {0, 1, 0, 4, 0}, {0, 1, 0, 4, 2}};
    case Format::Format_AYUV:
    case Format::Format_AYUV_Premultiplied: // A Y U V; the view is opaque
        return Layout{{0, 0, 0, 4, 1}, {0, 0, 0, 4, 2}, {0, 0, 0, 4, 3}};
    default:
        return std::nullopt;
    }
}

bool converted(Format::PixelFormat format) {
    return layoutOf(format).has_value();
}

// Per-frame tables, 16.16 fixed point: each sample's share of red, green and blue.
struct Tables {
    std::array<int, 256> y{}, rFromCr{}, gFromCb{}, gFromCr{}, bFromCb{};
};

Tables tablesFor(const Format& format) {
    Format::ColorSpace space = format.colorSpace();
    if (space == Format::ColorSpace_Undefined)
        // What GStreamer assumes of a stream that says nothing: high definition is BT.709.
        space = format.frameHeight() > 576 ? Format::ColorSpace_BT709 : Format::ColorSpace_BT601;
    double kr = 0.299, kb = 0.114;
    if (space == Format::ColorSpace_BT709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (space == Format::ColorSpace_BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    // Adobe RGB is how Qt names JPEG's full-range BT.601.
    const bool full = format.colorRange() == Format::ColorRange_Full || space == Format::ColorSpace_AdobeRgb;
    const double yScale = full ? 1.0 : 255.0 / 219.0, yOffset = full ? 0.0 : 16.0;
    const double cScale = full ? 1.0 : 255.0 / 224.0;
    constexpr double one = 65536.0;
    Tables t;
    for (int i = 0; i < 256; ++i) {
        const double y = (i - yOffset) * yScale;
        const double c = (i - 128) * cScale;
        t.y[size_t(i)] = int(y * one + 0.5 * one); // the rounding of the sum
        t.rFromCr[size_t(i)] = int(2.0 * (1.0 - kr) * c * one);
        t.gFromCb[size_t(i)] = int(-2.0 * kb * (1.0 - kb) / kg * c * one);
        t.gFromCr[size_t(i)] = int(-2.0 * kr * (1.0 - kr) / kg * c * one);
        t.bFromCb[size_t(i)] = int(2.0 * (1.0 - kb) * c * one);
    }
    return t;
}

inline uint channel(int fixed) {
    return uint(std::clamp(fixed >> 16, 0, 255));
}

// Writes the mapped frame as RGB32 rows (0xffRRGGBB) of `stride` bytes.
void convert(const QVideoFrame& frame, uchar* out, qsizetype stride) {
    const Layout layout = *layoutOf(frame.pixelFormat());
    const Tables t = tablesFor(frame.surfaceFormat());
    const int width = frame.width(), height = frame.height();
    auto rowOf = [&](const Sample& s, int row) {
        return frame.bits(s.plane) + qsizetype(row >> s.yShift) * frame.bytesPerLine(s.plane) + s.offset;
    };
    for (int row = 0; row < height; ++row) {
        const uchar* y = rowOf(layout.y, row);
        const uchar* cb = rowOf(layout.cb, row);
        const uchar* cr = rowOf(layout.cr, row);
        auto* rgb = reinterpret_cast<quint32*>(out + qsizetype(row) * stride);
        for (int x = 0; x < width; ++x) {
            const int yy = t.y[y[x * layout.y.step]];
            const uchar u = cb[(x >> layout.cb.xShift) * layout.cb.step];
            const uchar v = cr[(x >> layout.cr.xShift) * layout.cr.step];
            rgb[x] = 0xff000000u | channel(yy + t.rFromCr[v]) << 16 |
                     channel(yy + t.gFromCb[u] + t.gFromCr[v]) << 8 | channel(yy + t.bFromCb[u]);
        }
    }
}

} // namespace

QImage VideoFrameConverter::toImage(const QVideoFrame& frame) {
    if (!frame.isValid() || !converted(frame.pixelFormat()))
        return frame.toImage();
    QVideoFrame source(frame);
    if (!source.map(QVideoFrame::ReadOnly))
        return frame.toImage();
    QImage image(source.size(), QImage::Format_RGB32);
    convert(source, image.bits(), image.bytesPerLine());
    source.unmap();
    if (frame.surfaceFormat().scanLineDirection() == Format::BottomToTop)
        image.mirror(false, true);
    return image;
}

QVideoFrame VideoFrameConverter::toRgbFrame(const QVideoFrame& frame) {
    if (!frame.isValid() || !converted(frame.pixelFormat()))
        return frame;
    QVideoFrame source(frame);
    if (!source.map(QVideoFrame::ReadOnly))
        return frame;
    const Format& in = frame.surfaceFormat();
    Format format(in.frameSize(), Format::pixelFormatFromImageFormat(QImage::Format_RGB32));
    format.setViewport(in.viewport());
    format.setScanLineDirection(in.scanLineDirection());
    format.setFrameRate(in.frameRate());
    format.setMirrored(in.isMirrored());
    QVideoFrame rgb(format);
    if (!rgb.map(QVideoFrame::WriteOnly)) {
        source.unmap();
        return frame;
    }
    convert(source, rgb.bits(0), rgb.bytesPerLine(0));
    rgb.unmap();
    source.unmap();
    rgb.setStartTime(frame.startTime());
    rgb.setEndTime(frame.endTime());
    rgb.setRotationAngle(frame.rotationAngle());
    rgb.setMirrored(frame.mirrored());
    return rgb;
}

} // namespace velmora::platform
