#pragma once

#include "platform/gstreamer/GstInit.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QSize>
#include <QString>
#include <atomic>
#include <gst/gst.h>
#include <vector>

namespace velmora::test {

// A page recording as the web engine's recorder makes it: VP8 in a WebM written as a stream (no index, no
// duration), `frames` pictures at 30 a second.
inline bool writePageRecording(const QString& path, int frames) {
    platform::gstreamer::ensureInitialized();
    const QByteArray description =
        QStringLiteral("videotestsrc num-buffers=%1 pattern=ball ! video/x-raw,width=320,height=240,"
                       "framerate=30/1 ! vp8enc deadline=1 ! webmmux streamable=true ! filesink name=out")
            .arg(frames)
            .toUtf8();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        if (error)
            g_error_free(error);
        return false;
    }
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, GstClockTime(scaledTimeout(60000)) * GST_MSECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return done && QFile(path).size() > 0;
}

// One picture of a page recording: when the page drew it, and its brightness (the whole picture one grey).
struct DrawnPicture {
    int ms = 0;
    int luma = 0;
};

enum class PageCodec { vp8, vp9 };

// A page recording as the web engine's recorder writes one when the page draws with transparency: VP8 in
// a WebM written as a stream (clusters of unknown size, no index, no duration), the pictures at the times
// given, and with `alpha` each picture's transparency as a second frame in the block's additions (VP9 the
// same way).
// GStreamer's muxer writes no such additions, so the file is put together here.
bool writeDrawnPageRecording(const QString& path, const std::vector<DrawnPicture>& pictures, bool alpha,
                             PageCodec codec = PageCodec::vp8, QSize size = QSize(160, 120));

// Whether the demuxer reads a file's video as carrying transparency.
bool recordingCarriesAlpha(const QString& path);

// The mean brightness of every picture decoded from a file, in order; empty when it cannot be played.
std::vector<int> decodedBrightness(const QString& path);

// Pictures decoded from a file by GStreamer's own choice of reader and decoder, as a player would; 0 when
// it cannot be played.
inline int decodedPictures(const QString& path) {
    platform::gstreamer::ensureInitialized();
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=in ! decodebin ! videoconvert ! fakesink name=out sync=false signal-handoffs=true",
        nullptr);
    if (!pipeline)
        return 0;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    g_object_set(in, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(in);
    std::atomic<int> pictures{0};
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_signal_connect(out, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         static_cast<std::atomic<int>*>(count)->fetch_add(1);
                     }),
                     &pictures);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, GstClockTime(scaledTimeout(60000)) * GST_MSECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool played = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played ? pictures.load() : 0;
}

// A VP8 decoder that takes every frame and the end of the stream and gives nothing back, as a decoder
// that hangs does: a pipeline through it waits for good. Preferred over the real decoder while an
// instance of this type lives.
class StuckVideoDecoder {
public:
    StuckVideoDecoder();
    ~StuckVideoDecoder();
    StuckVideoDecoder(const StuckVideoDecoder&) = delete;
    StuckVideoDecoder& operator=(const StuckVideoDecoder&) = delete;

    // Frames it swallowed since it was made preferred.
    static int framesTaken();

private:
    GstPluginFeature* feature_ = nullptr;
};

// A GStreamer element taken out of the registry for the life of this object, as on a system where its
// plugin is not installed.
class MissingElement {
public:
    explicit MissingElement(const char* factory) {
        platform::gstreamer::ensureInitialized();
        feature_ = gst_registry_lookup_feature(gst_registry_get(), factory);
        if (feature_)
            gst_registry_remove_feature(gst_registry_get(), feature_);
    }
    ~MissingElement() {
        if (!feature_)
            return;
        // The registry keeps a reference of its own when it takes one; ours goes then.
        const int before = GST_OBJECT_REFCOUNT_VALUE(feature_);
        gst_registry_add_feature(gst_registry_get(), feature_);
        if (GST_OBJECT_REFCOUNT_VALUE(feature_) > before)
            gst_object_unref(feature_);
    }
    MissingElement(const MissingElement&) = delete;
    MissingElement& operator=(const MissingElement&) = delete;
    bool removed() const { return feature_ != nullptr; }

private:
    GstPluginFeature* feature_ = nullptr;
};

} // namespace velmora::test
