/*
 * Builds WebM page recordings in memory for tests, plays files back to measure them, and supplies
 * a VP8 decoder that never outputs anything. For a recording, grey levels go through a GStreamer
 * encoder, and the resulting frames are wrapped by hand in nested EBML elements together with the
 * drawing times. The readers run a file through a demuxer or a full decoding pipeline and report
 * what arrives at the sink. Appsink callbacks fill local vectors from streaming threads, so a
 * pipeline is set to NULL before its vector is used or goes out of scope. The stuck decoder is an
 * ordinary registered element whose rank is raised and lowered by a guard object.
 */
#include "RecordingFixtures.h"

#include <gst/video/video.h>
#include <optional>

extern "C" {

// GObject casts between an instance and its parent type by address, so the parent must stay the
// first member. The class struct below follows the same rule.
struct VelmoraStuckDecoder {
    GstElement parent;
};

struct VelmoraStuckDecoderClass {
    GstElementClass parent;
};

} // extern "C"

namespace {

// Shared by all instances of the element and reset by the guard's constructor. Atomic because
// buffers arrive on a streaming thread while a test reads the count from its own.
std::atomic<int> taken{0};

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-vp8"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

// A chain function owns the buffer it is given, so it must be released here. Returning OK keeps
// upstream sending as if decoding went well.
GstFlowReturn swallowBuffer(GstPad*, GstObject*, GstBuffer* buffer) {
    taken.fetch_add(1);
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

// The end-of-stream event stops here too, so no sink downstream ever sees it and the pipeline
// never posts its end message. TRUE tells upstream that the event was handled.
gboolean swallowEvent(GstPad*, GstObject*, GstEvent* event) {
    gst_event_unref(event);
    return TRUE;
}

} // namespace

extern "C" {

// Generates velmora_stuck_decoder_get_type(), which registration needs, and binds the class_init
// and init functions below by their name prefix.
G_DEFINE_TYPE(VelmoraStuckDecoder, velmora_stuck_decoder, GST_TYPE_ELEMENT)

static void velmora_stuck_decoder_class_init(VelmoraStuckDecoderClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    // The "Codec/Decoder/Video" class is what puts the element in GStreamer's decoder lists; with
    // the VP8 caps of the sink template it makes decodebin consider it.
    gst_element_class_set_static_metadata(element, "Stuck VP8 decoder", "Codec/Decoder/Video",
                                          "Takes every frame and gives none", "VELMORA tests");
}

static void velmora_stuck_decoder_init(VelmoraStuckDecoder* self) {
    GstPad* sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(sink, swallowBuffer);
    gst_pad_set_event_function(sink, swallowEvent);
    gst_element_add_pad(GST_ELEMENT(self), sink);
    // The source pad exists so that the element can be linked like a real decoder, but nothing is
    // pushed through it.
    gst_element_add_pad(GST_ELEMENT(self), gst_pad_new_from_static_template(&srcTemplate, "src"));
}

} // extern "C"

namespace velmora::test {

namespace {
constexpr const char* factoryName = "velmorastuckvp8dec";
}

StuckVideoDecoder::StuckVideoDecoder() {
    platform::gstreamer::ensureInitialized();
    GstRegistry* registry = gst_registry_get();
    // The lookup returns a reference that the destructor gives back. From the second guard in a
    // process on, it finds the element registered by the first, so registration is not repeated.
    feature_ = gst_registry_lookup_feature(registry, factoryName);
    if (!feature_) {
        // Registered without a plugin and with rank NONE, so that registering alone does not make
        // decodebin pick it; the rank is raised below.
        gst_element_register(nullptr, factoryName, GST_RANK_NONE, velmora_stuck_decoder_get_type());
        feature_ = gst_registry_lookup_feature(registry, factoryName);
    }
    // Starts the count afresh for this guard. Since the counter is shared, making a second guard
    // while one lives would reset the first one's count as well.
    taken = 0;
    if (feature_)
        gst_plugin_feature_set_rank(feature_, GST_RANK_PRIMARY + 100);
}

StuckVideoDecoder::~StuckVideoDecoder() {
    if (!feature_)
        return;
    // Left registered, but never chosen again.
    gst_plugin_feature_set_rank(feature_, GST_RANK_NONE);
    gst_object_unref(feature_);
}

int StuckVideoDecoder::framesTaken() {
    return taken.load();
}

namespace {

struct EncodedFrame {
    QByteArray data;
    bool key = false;
};

// Plays a pipeline until its end; false on an error or when it does not end in time.
bool playToEnd(GstElement* pipeline) {
    // Leaves the pipeline running on success and failure alike; the caller must set it to NULL and
    // release it.
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Returns null when the time runs out, which counts as failure just like an error message.
    // Other message types are dropped while waiting.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, GstClockTime(scaledTimeout(60000)) * GST_MSECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    return done;
}

// VP8 frames of flat pictures, one per level: the level is the brightness, the colour planes neutral.
std::optional<std::vector<EncodedFrame>> encodeFlat(const std::vector<int>& levels, PageCodec codec,
                                                    QSize size) {
    const char* encoder = codec == PageCodec::vp9 ? "vp9enc" : "vp8enc";
    // keyframe-max-dist=15 makes key frames recur, so that a longer recording gets several
    // clusters. sync=false lets the sink take frames as fast as they are encoded.
    const QByteArray description =
        QStringLiteral("appsrc name=in format=time ! %1 deadline=1 keyframe-max-dist=15 ! appsink name=out "
                       "sync=false")
            .arg(QLatin1String(encoder))
            .toUtf8();
    GstElement* pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return std::nullopt;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        size.width(), "height", G_TYPE_INT, size.height(), "framerate",
                                        GST_TYPE_FRACTION, 30, 1, nullptr);
    g_object_set(in, "caps", caps, nullptr);
    gst_caps_unref(caps);
    std::vector<EncodedFrame> frames;
    g_object_set(out, "emit-signals", TRUE, nullptr);
    // Runs on a streaming thread. The bytes are copied into a QByteArray because the mapped memory
    // is not valid after the unmap, and a frame without the DELTA_UNIT flag is a key frame.
    g_signal_connect(out, "new-sample", G_CALLBACK(+[](GstElement* sink, gpointer data) {
                         GstSample* sample = nullptr;
                         g_signal_emit_by_name(sink, "pull-sample", &sample);
                         if (!sample)
                             return GST_FLOW_EOS;
                         GstBuffer* buffer = gst_sample_get_buffer(sample);
                         GstMapInfo map;
                         if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                             static_cast<std::vector<EncodedFrame>*>(data)->push_back(
                                 {QByteArray(reinterpret_cast<const char*>(map.data), int(map.size)),
                                  !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)});
                             gst_buffer_unmap(buffer, &map);
                         }
                         gst_sample_unref(sample);
                         return GST_FLOW_OK;
                     }),
                     &frames);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const int lumaSize = size.width() * size.height();
    for (size_t i = 0; i < levels.size(); ++i) {
        // I420 holds a full-size luma plane and two quarter-size colour planes: at 160x120 that is
        // 19200 + 9600 = 28800 bytes. The planes are packed without row padding, which matches
        // GStreamer's default strides when the width is a multiple of 8 and the height is even.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(lumaSize * 3 / 2), nullptr);
        gst_buffer_memset(buffer, 0, guint8(levels[i]), gsize(lumaSize));
        gst_buffer_memset(buffer, gsize(lumaSize), 128, gsize(lumaSize / 2));
        // Evenly spaced times for the encoder alone; the times the pictures were drawn at are
        // written later, into the clusters and blocks.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, 30);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(in, "push-buffer", buffer, &flow);
        // The push-buffer signal, unlike the C function gst_app_src_push_buffer, does not take
        // over the caller's reference.
        gst_buffer_unref(buffer);
    }
    GstFlowReturn flow = GST_FLOW_OK;
    // Without this the encoder would wait for more input and playToEnd would run into its timeout.
    g_signal_emit_by_name(in, "end-of-stream", &flow);
    const bool done = playToEnd(pipeline);
    // Stops the streaming threads before frames is read or destroyed, which matters after a
    // timeout, when the callback could still be appending.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    // The writer pairs frames with pictures by index, so a dropped or extra frame must fail here.
    if (!done || frames.size() != levels.size())
        return std::nullopt;
    return frames;
}

// EBML, as Matroska writes it: identifiers as their bytes, sizes always in eight bytes.
QByteArray ebmlId(quint32 id) {
    // Skips leading zero bytes: 0xA3 becomes one byte, 0x4286 becomes 42 86. An identifier carries
    // its own length mark, so padding it would change it.
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (id >> shift || !out.isEmpty())
            out.append(char((id >> shift) & 0xff));
    return out;
}

QByteArray ebmlSize(quint64 size) {
    // The leading 0x01 announces an eight-byte size, leaving 56 bits for the value: 5 becomes 01
    // 00 00 00 00 00 00 05.
    QByteArray out(1, char(0x01));
    for (int shift = 48; shift >= 0; shift -= 8)
        out.append(char((size >> shift) & 0xff));
    return out;
}

QByteArray ebml(quint32 id, const QByteArray& body) {
    return ebmlId(id) + ebmlSize(quint64(body.size())) + body;
}

QByteArray ebmlUint(quint32 id, quint64 value) {
    QByteArray body;
    // Big-endian without leading zero bytes: 1000000 becomes 0F 42 40. The last byte is written in
    // any case, so 0 still has a one-byte body.
    for (int shift = 56; shift >= 0; shift -= 8)
        if (value >> shift || !body.isEmpty() || shift == 0)
            body.append(char((value >> shift) & 0xff));
    return ebml(id, body);
}

QByteArray ebmlUnknownSize(quint32 id) {
    // An eight-byte size with all value bits set is EBML's mark for an unknown size. The children
    // are simply appended after it.
    return ebmlId(id) + QByteArray::fromHex("01ffffffffffffff");
}

QByteArray blockBody(qint16 relative, quint8 flags, const QByteArray& frame) {
    QByteArray body(1, char(0x81)); // track 1
    // The time is a signed 16-bit big-endian offset from the cluster's time: 500 ms becomes 01 F4.
    body.append(char(quint16(relative) >> 8));
    body.append(char(quint16(relative) & 0xff));
    body.append(char(flags));
    return body + frame;
}

} // namespace

bool writeDrawnPageRecording(const QString& path, const std::vector<DrawnPicture>& pictures, bool alpha,
                             PageCodec codec, QSize size) {
    platform::gstreamer::ensureInitialized();
    std::vector<int> levels;
    for (const DrawnPicture& picture : pictures)
        levels.push_back(picture.luma);
    // Encoding comes before any output, so a failure here leaves the file at path untouched.
    const auto colour = encodeFlat(levels, codec, size);
    // Half transparent throughout: what is under the alpha does not matter to the merge.
    const auto transparency =
        alpha ? encodeFlat(std::vector<int>(levels.size(), 128), codec, size) : std::nullopt;
    if (!colour || (alpha && !transparency))
        return false;

    QByteArray file = ebml(0x1A45DFA3, ebmlUint(0x4286, 1) + ebmlUint(0x42F7, 1) + ebmlUint(0x42F2, 4) +
                                           ebmlUint(0x42F3, 8) + ebml(0x4282, "webm") + ebmlUint(0x4287, 4) +
                                           ebmlUint(0x4285, 2));
    file += ebmlUnknownSize(0x18538067);
    // 1000000 nanoseconds per tick makes one tick a millisecond, so the pictures' times are
    // written below unconverted.
    file += ebml(0x1549A966,
                 ebmlUint(0x2AD7B1, 1000000) + ebml(0x4D80, "velmora-test") + ebml(0x5741, "velmora-test"));
    QByteArray videoSettings = ebmlUint(0xB0, quint64(size.width())) + ebmlUint(0xBA, quint64(size.height()));
    // The demuxer turns this setting into the codec-alpha caps field that recordingCarriesAlpha
    // looks for.
    if (alpha)
        videoSettings += ebmlUint(0x53C0, 1);
    QByteArray track = ebmlUint(0xD7, 1) + ebmlUint(0x73C5, 1) + ebmlUint(0x83, 1) +
                       ebml(0x86, codec == PageCodec::vp9 ? "V_VP9" : "V_VP8") + ebml(0xE0, videoSettings);
    // Declares 1 as the highest addition id, matching the id given to each transparency frame
    // below.
    if (alpha)
        track += ebmlUint(0x55EE, 1);
    file += ebml(0x1654AE6B, ebml(0xAE, track));

    int clusterMs = -1;
    int previousMs = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const EncodedFrame& frame = (*colour)[i];
        const int ms = pictures[i].ms;
        // A key frame opens a cluster, and so does a distance above 30000 ms, because block
        // offsets must stay within 32767. A picture exactly 30000 ms after the cluster's start
        // still joins it. Pictures must come in ascending time order.
        if (frame.key || clusterMs < 0 || ms - clusterMs > 30000) {
            clusterMs = ms;
            file += ebmlUnknownSize(0x1F43B675) + ebmlUint(0xE7, quint64(ms));
        }
        const auto relative = qint16(ms - clusterMs);
        if (!alpha) {
            // A simple block marks a key frame by flag 0x80; a block in a group has no such flag
            // and relies on the reference written below.
            file += ebml(0xA3, blockBody(relative, frame.key ? 0x80 : 0x00, frame.data));
            continue;
        }
        // A block with additions goes in a group; a frame that refers back says so, the others are keys.
        QByteArray group = ebml(0xA1, blockBody(relative, 0x00, frame.data));
        if (!frame.key) {
            // The reference is relative to this block and so negative: a picture at 33 ms after
            // one at 0 gives -33, written FF DF. The gap between two pictures has to fit 16 bits
            // as well.
            const auto back = qint16(previousMs - ms);
            group += ebml(0xFB, QByteArray(1, char(quint16(back) >> 8)) + char(quint16(back) & 0xff));
        }
        // The transparency frame of the same index travels with its colour frame under addition id
        // 1.
        group += ebml(0x75A1, ebml(0xA6, ebmlUint(0xEE, 1) + ebml(0xA5, (*transparency)[i].data)));
        file += ebml(0xA0, group);
        previousMs = ms;
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size();
}

bool recordingCarriesAlpha(const QString& path) {
    platform::gstreamer::ensureInitialized();
    GstElement* pipeline = gst_parse_launch("filesrc name=in ! matroskademux ! fakesink name=out", nullptr);
    if (!pipeline)
        return false;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    g_object_set(in, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(in);
    // PAUSED is enough: the sink reaches it once the first frame has arrived, and the caps come
    // before that frame.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // The result is not checked, since after a failure or timeout without caps on the pad the
    // answer stays false.
    gst_element_get_state(pipeline, nullptr, nullptr, GstClockTime(scaledTimeout(30000)) * GST_MSECOND);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gboolean carries = FALSE;
    if (caps && gst_caps_get_size(caps) > 0)
        gst_structure_get_boolean(gst_caps_get_structure(caps, 0), "codec-alpha", &carries);
    if (caps)
        gst_caps_unref(caps);
    gst_object_unref(pad);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return carries;
}

std::vector<int> decodedBrightness(const QString& path) {
    platform::gstreamer::ensureInitialized();
    // GRAY8 gives one byte per pixel, so the mean can be taken straight from the plane.
    GstElement* pipeline = gst_parse_launch("filesrc name=in ! decodebin ! videoconvert ! "
                                            "video/x-raw,format=GRAY8 ! appsink name=out sync=false",
                                            nullptr);
    if (!pipeline)
        return {};
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    g_object_set(in, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(in);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::vector<int> brightness;
    g_object_set(out, "emit-signals", TRUE, nullptr);
    g_signal_connect(out, "new-sample", G_CALLBACK(+[](GstElement* sink, gpointer data) {
                         GstSample* sample = nullptr;
                         g_signal_emit_by_name(sink, "pull-sample", &sample);
                         if (!sample)
                             return GST_FLOW_EOS;
                         GstVideoInfo info;
                         GstMapInfo map;
                         GstBuffer* buffer = gst_sample_get_buffer(sample);
                         if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                             gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                             quint64 sum = 0;
                             // Rows are addressed by stride, since they may be padded beyond the
                             // width; the padding must not enter the mean.
                             for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); ++y)
                                 for (int x = 0; x < GST_VIDEO_INFO_WIDTH(&info); ++x)
                                     sum += map.data[y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) + x];
                             const quint64 count =
                                 quint64(GST_VIDEO_INFO_WIDTH(&info)) * GST_VIDEO_INFO_HEIGHT(&info);
                             // Adding half the count rounds to the nearest integer: pixels 16 and
                             // 17 give (33 + 1) / 2 = 17.
                             static_cast<std::vector<int>*>(data)->push_back(int((sum + count / 2) / count));
                             gst_buffer_unmap(buffer, &map);
                         }
                         gst_sample_unref(sample);
                         return GST_FLOW_OK;
                     }),
                     &brightness);
    gst_object_unref(out);
    const bool played = playToEnd(pipeline);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // Pictures collected before an error or timeout are discarded, so a partly decoded file does
    // not look like a short one.
    return played ? brightness : std::vector<int>{};
}

} // namespace velmora::test
