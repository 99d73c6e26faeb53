#include "platform/avfoundation/MediaMerger.h"

#include "platform/gstreamer/GstInit.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gst/audio/audio.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <list>
#include <mutex>

namespace velmora::platform {

namespace {

GstElement* make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

QString padCapsName(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    QString name;
    if (caps && gst_caps_get_size(caps) > 0)
        name = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
    if (caps)
        gst_caps_unref(caps);
    return name;
}

// Buffers that moved anywhere in a pipeline: a run is judged by these, not by the clock, so a long video on a
// busy machine finishes while a pipeline that waits for something that never comes is given up soon.
struct Progress {
    std::atomic<quint64> buffers{0};
};

GstPadProbeReturn onProgressBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<Progress*>(data)->buffers.fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

void watchPad(GstElement* element, const char* padName, Progress* progress) {
    if (GstPad* pad = gst_element_get_static_pad(element, padName)) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onProgressBuffer, progress, nullptr);
        gst_object_unref(pad);
    }
}

// Plays a pipeline to its end. Empty on success, else what went wrong. A pipeline that moves no buffer for
// `stallMs` has stopped for good.
QString runToEnd(GstElement* pipeline, const Progress& progress, int stallMs) {
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        return QStringLiteral("the media pipeline did not start");
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    using Clock = std::chrono::steady_clock;
    const auto stallLimit = std::chrono::milliseconds(std::max(stallMs, 1));
    quint64 seen = progress.buffers.load();
    auto lastMove = Clock::now();
    QString error;
    for (;;) {
        const quint64 now = progress.buffers.load();
        if (now != seen) {
            seen = now;
            lastMove = Clock::now();
        }
        const auto still = Clock::now() - lastMove;
        if (still >= stallLimit) {
            error = QStringLiteral("the media pipeline stopped making progress");
            break;
        }
        // Short waits, so that progress is looked at while the bus is quiet.
        const auto wait = std::min<Clock::duration>(stallLimit - still, std::chrono::milliseconds(250));
        GstMessage* msg = gst_bus_timed_pop_filtered(
            bus,
            static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count()),
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION));
        if (!msg)
            continue;
        const GstMessageType type = GST_MESSAGE_TYPE(msg);
        if (type == GST_MESSAGE_EOS) {
            gst_message_unref(msg);
            break;
        }
        if (type == GST_MESSAGE_ERROR) {
            GError* gerror = nullptr;
            gst_message_parse_error(msg, &gerror, nullptr);
            error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("media error");
            if (gerror)
                g_error_free(gerror);
            gst_message_unref(msg);
            break;
        }
        // Our own reports from pad callbacks travel as application messages carrying a text.
        const GstStructure* s = gst_message_get_structure(msg);
        if (s && gst_structure_has_name(s, "velmora-error")) {
            error = QString::fromUtf8(gst_structure_get_string(s, "text"));
            gst_message_unref(msg);
            break;
        }
        gst_message_unref(msg);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    return error;
}

void postError(GstElement* element, const char* text) {
    gst_element_post_message(
        element,
        gst_message_new_application(
            GST_OBJECT(element), gst_structure_new("velmora-error", "text", G_TYPE_STRING, text, nullptr)));
}

// The time span each elementary stream of a file covers, read by parsing without decoding.
struct StreamSpan {
    QString caps;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    GstClockTime lastPts = 0;
    GstClockTime end = 0;
    quint64 buffers = 0;
    bool sawDuration = false;

    double seconds() const {
        if (buffers == 0 || first == GST_CLOCK_TIME_NONE)
            return 0;
        GstClockTime stop = end;
        // No durations in the stream (a page's recording): the last frame lasts one frame of the 30 a
        // second the merge writes.
        if (!sawDuration)
            stop = lastPts + GST_SECOND / 30;
        return stop > first ? double(stop - first) / GST_SECOND : 0;
    }
};

struct SpanContext {
    std::mutex mutex;
    std::list<StreamSpan> spans;
    GstElement* pipeline = nullptr;
    Progress progress;
};

GstPadProbeReturn onSpanBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* span = static_cast<StreamSpan*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (pts == GST_CLOCK_TIME_NONE)
        pts = GST_BUFFER_DTS(buffer);
    if (pts == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_OK;
    if (span->first == GST_CLOCK_TIME_NONE || pts < span->first)
        span->first = pts;
    span->lastPts = std::max(span->lastPts, pts);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (duration != GST_CLOCK_TIME_NONE) {
        span->sawDuration = true;
        span->end = std::max(span->end, pts + duration);
    } else {
        span->end = std::max(span->end, pts);
    }
    ++span->buffers;
    return GST_PAD_PROBE_OK;
}

void onSpanPad(GstElement*, GstPad* pad, gpointer data) {
    auto* context = static_cast<SpanContext*>(data);
    StreamSpan* span = nullptr;
    {
        std::lock_guard lock(context->mutex);
        context->spans.push_back(StreamSpan{padCapsName(pad)});
        span = &context->spans.back();
    }
    GstElement* sink = make("fakesink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(context->pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onSpanBuffer, span, nullptr);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onProgressBuffer, &context->progress, nullptr);
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Empty list when the file cannot be read.
std::list<StreamSpan> measureStreams(const QString& path, QString* error, int stallMs) {
    SpanContext context;
    context.pipeline = gst_pipeline_new(nullptr);
    GstElement* src = make("filesrc");
    GstElement* parse = make("parsebin");
    if (!src || !parse) {
        if (error)
            *error = QStringLiteral("GStreamer's parsebin is missing");
        gst_object_unref(context.pipeline);
        return {};
    }
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(context.pipeline), src, parse, nullptr);
    gst_element_link(src, parse);
    // What the parser reads counts as progress before any stream is found.
    watchPad(src, "src", &context.progress);
    g_signal_connect(parse, "pad-added", G_CALLBACK(onSpanPad), &context);
    const QString failure = runToEnd(context.pipeline, context.progress, stallMs);
    gst_object_unref(context.pipeline);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return {};
    }
    return std::move(context.spans);
}

const StreamSpan* findSpan(const std::list<StreamSpan>& spans, const char* kind) {
    for (const StreamSpan& s : spans)
        if (s.caps.startsWith(QLatin1String(kind)))
            return &s;
    return nullptr;
}

// The state the decoder pads of the merge pipeline need.
struct MergeContext {
    GstElement* pipeline = nullptr;
    GstElement* videoHead = nullptr; // queue the decoded video enters
    GstElement* audioHead = nullptr; // queue the decoded sound enters, or none
    GstClockTime audioLimit = GST_CLOCK_TIME_NONE;
    // Set on the streaming thread once the sound reaches its queue: the result then has a sound track.
    std::atomic<bool> soundLinked{false};
};

// The picture's segment gets the recorded length as its end: at the end of the stream the rate converter
// repeats the page's last drawing up to there, instead of ending the picture with it.
GstPadProbeReturn onPictureSegment(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const GstClockTime end = *static_cast<const GstClockTime*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT || end == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_OK;
    const GstSegment* incoming = nullptr;
    gst_event_parse_segment(event, &incoming);
    if (!incoming || incoming->format != GST_FORMAT_TIME)
        return GST_PAD_PROBE_OK;
    GstSegment segment;
    gst_segment_copy_into(incoming, &segment);
    segment.stop = segment.start + end;
    GstEvent* replaced = gst_event_new_segment(&segment);
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
    return GST_PAD_PROBE_OK;
}

// Sound beyond the video's end is dropped, the buffer across it shortened.
GstPadProbeReturn onAudioBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* context = static_cast<MergeContext*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (pts == GST_CLOCK_TIME_NONE || context->audioLimit == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_OK;
    if (pts >= context->audioLimit)
        return GST_PAD_PROBE_DROP;
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (duration == GST_CLOCK_TIME_NONE || pts + duration <= context->audioLimit)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstAudioInfo audio;
    const bool known = caps && gst_audio_info_from_caps(&audio, caps);
    if (caps)
        gst_caps_unref(caps);
    if (!known || GST_AUDIO_INFO_BPF(&audio) == 0)
        return GST_PAD_PROBE_OK;
    const gint64 keep =
        gint64(gst_util_uint64_scale(context->audioLimit - pts, GST_AUDIO_INFO_RATE(&audio), GST_SECOND));
    if (keep <= 0)
        return GST_PAD_PROBE_DROP;
    buffer = gst_buffer_make_writable(buffer);
    buffer = gst_audio_buffer_truncate(buffer, GST_AUDIO_INFO_BPF(&audio), 0, keep);
    GST_BUFFER_DURATION(buffer) = context->audioLimit - pts;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

void linkOrDiscard(GstElement* bin, GstPad* pad, GstElement* head) {
    GstPad* sinkPad = head ? gst_element_get_static_pad(head, "sink") : nullptr;
    if (sinkPad && !gst_pad_is_linked(sinkPad) && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK) {
        gst_object_unref(sinkPad);
        return;
    }
    if (sinkPad)
        gst_object_unref(sinkPad);
    // Streams we do not take (a second video, sound inside the recording) run into nothing.
    GstElement* sink = make("fakesink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(bin), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* fakePad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, fakePad);
    gst_object_unref(fakePad);
}

void onVideoDecoderPad(GstElement*, GstPad* pad, gpointer data) {
    auto* context = static_cast<MergeContext*>(data);
    const bool video = padCapsName(pad).startsWith(QLatin1String("video/"));
    linkOrDiscard(context->pipeline, pad, video ? context->videoHead : nullptr);
}

void onAudioDecoderPad(GstElement*, GstPad* pad, gpointer data) {
    auto* context = static_cast<MergeContext*>(data);
    const bool audio = padCapsName(pad).startsWith(QLatin1String("audio/"));
    if (audio && context->audioHead) {
        GstPad* sinkPad = gst_element_get_static_pad(context->audioHead, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, onAudioBuffer, context, nullptr);
        gst_object_unref(sinkPad);
    }
    linkOrDiscard(context->pipeline, pad, audio ? context->audioHead : nullptr);
    if (audio && context->audioHead) {
        GstPad* sinkPad = gst_element_get_static_pad(context->audioHead, "sink");
        GstPad* peer = gst_pad_get_peer(sinkPad);
        if (peer == pad)
            context->soundLinked = true;
        if (peer)
            gst_object_unref(peer);
        gst_object_unref(sinkPad);
    }
}

// decodebin's answers to "autoplug-select" (its enum is private to the plugin).
enum AutoplugSelect { autoplugTry = 0, autoplugSkip = 2 };

// A page that draws with transparency records VP8 (or VP9) with its alpha beside each frame, and decodebin
// would take the alpha decoders for it: they stop for good after a few pauses in the page's drawing (no
// end, no error). The MP4 keeps no alpha anyway, so the plain decoder takes those frames and drops it.
int onVideoAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
    const char* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory));
    return g_strcmp0(plugin, "codecalpha") == 0 ? autoplugSkip : autoplugTry;
}

void onVideoDecoderDone(GstElement* decoder, gpointer data) {
    auto* context = static_cast<MergeContext*>(data);
    GstPad* sinkPad = gst_element_get_static_pad(context->videoHead, "sink");
    if (!gst_pad_is_linked(sinkPad))
        postError(decoder, "the recording has no video track");
    gst_object_unref(sinkPad);
}

GstElement* makeAacEncoder() {
    for (const char* name : {"avenc_aac", "voaacenc"})
        if (GstElement* e = make(name))
            return e;
    return nullptr;
}

} // namespace

void MediaMerger::warmUp() {
    gstreamer::loadElements({"decodebin", "parsebin", "matroskademux", "vp8dec", "x264enc", "h264parse",
                             "mp4mux", "avenc_aac", "wavparse"});
}

QString MediaMerger::sniffContainer(const QString& path) {
    gstreamer::ensureInitialized();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64 * 1024);
    if (head.isEmpty())
        return {};
    GstBuffer* buffer = gst_buffer_new_memdup(head.constData(), gsize(head.size()));
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_buffer(nullptr, buffer, &probability);
    gst_buffer_unref(buffer);
    if (!caps)
        return {};
    QString name;
    if (gst_caps_get_size(caps) > 0)
        name = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
    gst_caps_unref(caps);
    return name;
}

QString MediaMerger::suffixForContainer(const QString& container) {
    if (container == QLatin1String("video/webm"))
        return QStringLiteral("webm");
    if (container == QLatin1String("video/x-matroska"))
        return QStringLiteral("mkv");
    if (container == QLatin1String("video/quicktime"))
        return QStringLiteral("mp4");
    return {};
}

MediaMerger::MediaInfo MediaMerger::inspect(const QString& path) {
    gstreamer::ensureInitialized();
    MediaInfo info;
    info.container = sniffContainer(path);
    const std::list<StreamSpan> spans = measureStreams(path, nullptr, defaultStallMs);
    for (const StreamSpan& s : spans) {
        info.streamCaps << s.caps;
        info.duration = std::max(info.duration, s.seconds());
    }
    if (const StreamSpan* v = findSpan(spans, "video/"))
        info.videoDuration = v->seconds();
    if (const StreamSpan* a = findSpan(spans, "audio/"))
        info.audioDuration = a->seconds();
    return info;
}

MediaMerger::Outcome MediaMerger::merge(const Request& request) {
    gstreamer::ensureInitialized();
    Outcome outcome;
    outcome.recordingContainer = sniffContainer(request.videoPath);
    if (outcome.recordingContainer.isEmpty()) {
        outcome.error = QStringLiteral("the recording cannot be read");
        return outcome;
    }
    // Reading a file through is no merge: it gets the usual patience whatever the merge is given.
    QString error;
    const std::list<StreamSpan> videoSpans = measureStreams(request.videoPath, &error, defaultStallMs);
    const StreamSpan* video = findSpan(videoSpans, "video/");
    if (!video || video->seconds() <= 0) {
        outcome.error = error.isEmpty() ? QStringLiteral("the recording has no video track") : error;
        return outcome;
    }
    outcome.recordingHasVideo = true;
    outcome.videoSeconds = std::max(video->seconds(), request.recordedSeconds);

    // A missing or empty microphone file (no microphone, or it failed) gives a video without sound.
    bool withAudio = false;
    if (!request.audioPath.isEmpty() && QFileInfo(request.audioPath).size() > 44) {
        const std::list<StreamSpan> audioSpans = measureStreams(request.audioPath, nullptr, defaultStallMs);
        withAudio = findSpan(audioSpans, "audio/") != nullptr;
    }

    QFile::remove(request.outputPath);
    MergeContext context;
    context.pipeline = gst_pipeline_new("velmora-merge");
    context.audioLimit = GstClockTime(outcome.videoSeconds * GST_SECOND);
    const GstClockTime pictureEnd = context.audioLimit;

    GstElement* vsrc = make("filesrc");
    GstElement* vdec = make("decodebin");
    GstElement* vqueue = make("queue");
    GstElement* vconvert = make("videoconvert");
    GstElement* vrate = make("videorate");
    GstElement* vflip = request.flipHorizontally ? make("videoflip") : make("identity");
    GstElement* vcaps = make("capsfilter");
    GstElement* venc = make("x264enc");
    GstElement* vparse = make("h264parse");
    GstElement* vqueue2 = make("queue");
    GstElement* mux = make("mp4mux");
    GstElement* sink = make("filesink");
    GstElement* videoElements[] = {vsrc,  vdec, vqueue, vconvert, vrate, vflip,
                                   vcaps, venc, vparse, vqueue2,  mux,   sink};
    // All of them or none into the pipeline: the pipeline frees what it holds, we free the rest.
    if (std::find(std::begin(videoElements), std::end(videoElements), nullptr) != std::end(videoElements)) {
        outcome.error = QStringLiteral("a GStreamer element of the merge is missing (x264enc, mp4mux?)");
        for (GstElement* o : videoElements)
            if (o)
                gst_object_unref(o);
        gst_object_unref(context.pipeline);
        return outcome;
    }
    for (GstElement* e : videoElements)
        gst_bin_add(GST_BIN(context.pipeline), e);
    g_object_set(vsrc, "location", QFile::encodeName(request.videoPath).constData(), nullptr);
    if (request.flipHorizontally)
        gst_util_set_object_arg(G_OBJECT(vflip), "method", "horizontal-flip");
    // A page records only the frames it drew: a steady 30 frames a second gives every player plain,
    // rising timestamps.
    GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420,framerate=30/1");
    g_object_set(vcaps, "caps", i420, nullptr);
    gst_caps_unref(i420);
    // Quality first, as the export of a finished recording; two threads leave the machine usable.
    gst_util_set_object_arg(G_OBJECT(venc), "speed-preset", "veryfast");
    gst_util_set_object_arg(G_OBJECT(venc), "pass", "qual");
    g_object_set(venc, "quantizer", 20u, "key-int-max", 60u, "threads", 2u, "bframes", 0u, nullptr);
    // The index at the front, so that players start before the whole file is read.
    g_object_set(mux, "faststart", TRUE, nullptr);
    g_object_set(sink, "location", QFile::encodeName(request.outputPath).constData(), nullptr);
    bool linked =
        gst_element_link(vsrc, vdec) && gst_element_link_many(vqueue, vconvert, vrate, vflip, vcaps, venc,
                                                              vparse, vqueue2, mux, sink, nullptr);
    context.videoHead = vqueue;
    {
        GstPad* rateIn = gst_element_get_static_pad(vrate, "sink");
        gst_pad_add_probe(rateIn, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onPictureSegment,
                          const_cast<GstClockTime*>(&pictureEnd), nullptr);
        gst_object_unref(rateIn);
        // Its own limit on that repetition (a second) would cut a page that stopped drawing early.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(vrate),
                                         "max-closing-segment-duplication-duration"))
            g_object_set(vrate, "max-closing-segment-duplication-duration", G_MAXUINT64, nullptr);
    }
    g_signal_connect(vdec, "autoplug-select", G_CALLBACK(onVideoAutoplugSelect), nullptr);
    g_signal_connect(vdec, "pad-added", G_CALLBACK(onVideoDecoderPad), &context);
    g_signal_connect(vdec, "no-more-pads", G_CALLBACK(onVideoDecoderDone), &context);

    GstElement* audioTail = nullptr; // queue the encoded sound leaves for the muxer
    if (withAudio && linked) {
        GstElement* asrc = make("filesrc");
        GstElement* adec = make("decodebin");
        GstElement* aqueue = make("queue");
        GstElement* aconvert = make("audioconvert");
        GstElement* aresample = make("audioresample");
        GstElement* aenc = makeAacEncoder();
        GstElement* aparse = make("aacparse");
        GstElement* aqueue2 = make("queue");
        GstElement* audioElements[] = {asrc, adec, aqueue, aconvert, aresample, aenc, aparse, aqueue2};
        bool complete = true;
        for (GstElement* e : audioElements)
            complete = complete && e;
        if (!complete) {
            for (GstElement* e : audioElements)
                if (e)
                    gst_object_unref(e);
            gst_object_unref(context.pipeline);
            outcome.error = QStringLiteral("a GStreamer element of the merge is missing (an AAC encoder?)");
            return outcome;
        }
        for (GstElement* e : audioElements)
            gst_bin_add(GST_BIN(context.pipeline), e);
        g_object_set(asrc, "location", QFile::encodeName(request.audioPath).constData(), nullptr);
        g_object_set(aenc, "bitrate", 128000, nullptr);
        linked = gst_element_link(asrc, adec) &&
                 gst_element_link_many(aqueue, aconvert, aresample, aenc, aparse, aqueue2, mux, nullptr);
        context.audioHead = aqueue;
        audioTail = aqueue2;
        g_signal_connect(adec, "pad-added", G_CALLBACK(onAudioDecoderPad), &context);
    }
    if (!linked) {
        gst_object_unref(context.pipeline);
        outcome.error = QStringLiteral("the merge pipeline could not be linked");
        return outcome;
    }

    // Every stage counts: the file read, decoded pictures, the ones the rate converter makes (a held last
    // picture is all there is at the end), encoded pictures and sound, and the file the muxer writes out
    // at the end.
    Progress progress;
    watchPad(vsrc, "src", &progress);
    watchPad(vqueue, "src", &progress);
    watchPad(vcaps, "src", &progress);
    watchPad(vqueue2, "src", &progress);
    if (context.audioHead) {
        watchPad(context.audioHead, "src", &progress);
        watchPad(audioTail, "src", &progress);
    }
    watchPad(sink, "sink", &progress);
    const QString failure = runToEnd(context.pipeline, progress, request.stallTimeoutMs);
    gst_object_unref(context.pipeline);
    if (!failure.isEmpty()) {
        QFile::remove(request.outputPath);
        outcome.error = failure;
        return outcome;
    }
    if (QFileInfo(request.outputPath).size() <= 0) {
        outcome.error = QStringLiteral("the merge wrote nothing");
        return outcome;
    }
    outcome.ok = true;
    outcome.withSound = context.soundLinked;
    return outcome;
}

} // namespace velmora::platform
