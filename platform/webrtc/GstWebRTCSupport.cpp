/*
 * Builds the receiving side of a webrtcbin pipeline and handles the strings that go with it. A
 * webrtcbin is added with its transport settings and local addresses. Each pad it later exposes
 * can be tested for video, then decoded towards a raw video sink or drained into a fakesink. On
 * the decoding path, a probe on the sink's pad completes the colour information in the caps before
 * the sink sees them. The remaining functions read or rewrite session descriptions, candidates and
 * STUN addresses, and keep no state between calls.
 */
#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include "platform/webrtc/GstWebRTCSupport.h"

#include <QRegularExpression>
#include <QStringList>

namespace velmora::platform::webrtc::gst {

void addLocalAddresses(GstElement* webrtcbin) {
    GObject* ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    // Asking GObject for a property the class lacks logs a warning, so an ICE object without an
    // agent is passed over quietly.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // Once any address is given libnice stops looking by itself, so give it all of them.
            GList* ips = nice_interfaces_get_local_ips(TRUE);
            for (GList* item = ips; item; item = item->next) {
                NiceAddress address;
                // An entry that does not parse as an address is skipped, and the rest are still
                // added.
                if (nice_address_set_from_string(&address, static_cast<const char*>(item->data)))
                    nice_agent_add_local_address(agent, &address);
            }
            g_list_free_full(ips, g_free);
            // g_object_get handed out a new reference here and for ice, so both must be dropped.
            g_object_unref(agent);
        }
    }
    g_object_unref(ice);
}

GstElement* addReceivingWebRtcBin(GstElement* pipeline, const char* name, const QString& stunServer) {
    GstElement* webrtc = gst_element_factory_make("webrtcbin", name);
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (!stunServer.isEmpty())
        g_object_set(webrtc, "stun-server", stunServer.toUtf8().constData(), nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    addLocalAddresses(webrtc);
    // The bin took over the floating reference, so the caller gets a borrowed pointer and must not
    // unref it.
    return webrtc;
}

bool carriesVideo(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad has current caps only once they are negotiated; before that, ask what it could carry.
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const gchar* media = caps && !gst_caps_is_empty(caps)
                             ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media")
                             : nullptr;
    // media points into caps, so the comparison has to come before the unref.
    const bool video = media && g_str_equal(media, "video");
    if (caps)
        gst_caps_unref(caps);
    return video;
}

GstElement* addFreeRunningFakeSink(GstElement* pipeline) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    // A new element starts in the NULL state, and a pipeline that is already running does not
    // raise it by itself.
    gst_element_sync_state_with_parent(sink);
    return sink;
}

void drainReceivedPad(GstElement* pipeline, GstPad* pad) {
    GstPad* sinkPad = gst_element_get_static_pad(addFreeRunningFakeSink(pipeline), "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Edits each raw video structure in place. It starts from BT.601 and lets each known component of
// the declared colorimetry replace its own default: a stream that declares only its range keeps
// that range and gets the BT.601 matrix, transfer and primaries.
void declareStreamColours(GstCaps* decoded) {
    for (guint i = 0; i < gst_caps_get_size(decoded); ++i) {
        GstStructure* structure = gst_caps_get_structure(decoded, i);
        if (!gst_structure_has_name(structure, "video/x-raw"))
            continue;
        // A VP8 stream is BT.601 by its own definition, and an H.264 stream that declares nothing was made so
        // by every WebRTC sender; what the stream does declare (H.264's VUI) is kept.
        GstVideoColorimetry colours{};
        gst_video_colorimetry_from_string(&colours, GST_VIDEO_COLORIMETRY_BT601);
        GstVideoColorimetry declared{};
        const gchar* text = gst_structure_get_string(structure, "colorimetry");
        if (text && gst_video_colorimetry_from_string(&declared, text)) {
            if (declared.range != GST_VIDEO_COLOR_RANGE_UNKNOWN)
                colours.range = declared.range;
            if (declared.matrix != GST_VIDEO_COLOR_MATRIX_UNKNOWN)
                colours.matrix = declared.matrix;
            if (declared.transfer != GST_VIDEO_TRANSFER_UNKNOWN)
                colours.transfer = declared.transfer;
            if (declared.primaries != GST_VIDEO_COLOR_PRIMARIES_UNKNOWN)
                colours.primaries = declared.primaries;
        }
        gchar* full = gst_video_colorimetry_to_string(&colours);
        // Setting the field copies the new string and releases the old one, so text must not be
        // used after this.
        if (full)
            gst_structure_set(structure, "colorimetry", G_TYPE_STRING, full, nullptr);
        g_free(full);
    }
}

void decodeReceivedVideo(GstElement* pipeline, GstPad* pad, GstElement* rawVideoSink) {
    // Left without a colorimetry, the decoded caps make the converter guess from the picture's height
    // (BT.709 from 720 lines up, BT.601 below), so the same look came out in two colourings as the sender
    // changed its resolution from one connection to the next.
    GstPad* rawSinkPad = gst_element_get_static_pad(rawVideoSink, "sink");
    // The probe goes in before decodebin exists, so even the first caps event passes through it.
    // It returns OK and therefore stays in place for later caps changes.
    gst_pad_add_probe(
        rawSinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        +[](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
                return GST_PAD_PROBE_OK;
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // The parsed caps still belong to the event and may be shared, so only a copy may be
            // edited.
            GstCaps* declared = gst_caps_copy(caps);
            declareStreamColours(declared);
            // When nothing was missing the original event goes on untouched. The comparison must
            // precede the unref of the event, which owns caps.
            if (!gst_caps_is_equal(declared, caps)) {
                GstEvent* replaced = gst_event_new_caps(declared);
                gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
                gst_event_unref(event);
                // The probe's slot owns one reference to its event: the old one was released
                // above, and the new one is handed over here.
                GST_PAD_PROBE_INFO_DATA(info) = replaced;
            }
            gst_caps_unref(declared);
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_object_unref(rawSinkPad);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    gst_bin_add(GST_BIN(pipeline), decode);
    // Connected before decodebin starts, so that no pad is missed. The sink is passed without a
    // reference and must outlive this handler.
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* decoded, gpointer next) {
                         GstCaps* caps = gst_pad_get_current_caps(decoded);
                         const bool raw =
                             caps && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)),
                                                      "video/x-raw");
                         if (caps)
                             gst_caps_unref(caps);
                         if (!raw)
                             return;
                         GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(next), "sink");
                         // A sink pad takes a single peer, so the first raw video pad wins and
                         // later ones stay unlinked.
                         if (!gst_pad_is_linked(sinkPad))
                             gst_pad_link(decoded, sinkPad);
                         gst_object_unref(sinkPad);
                     }),
                     rawVideoSink);
    // Raised before the link, because the pads of an element in the NULL state are inactive and
    // refuse data.
    gst_element_sync_state_with_parent(decode);
    GstPad* decodeSink = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, decodeSink);
    gst_object_unref(decodeSink);
}

bool isMdnsCandidate(const QString& candidate) {
    // candidate:<foundation> <component> <transport> <priority> <address> <port> typ ...
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // With "candidate:1 1 udp 2122260223 abc.local 5000 typ host", field 4 is "abc.local". A
    // shorter line counts as not mDNS.
    return fields.size() > 4 && fields.at(4).endsWith(QLatin1String(".local"), Qt::CaseInsensitive);
}

std::optional<QString> localMid(GstElement* webrtcbin, unsigned mlineIndex) {
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtcbin, "local-description", &description, nullptr);
    if (!description)
        return std::nullopt;
    std::optional<QString> mid;
    // An index past the last m-line, or a media section without a mid, leaves the result empty.
    if (mlineIndex < gst_sdp_message_medias_len(description->sdp)) {
        const GstSDPMedia* media = gst_sdp_message_get_media(description->sdp, mlineIndex);
        if (const gchar* value = gst_sdp_media_get_attribute_val(media, "mid"))
            mid = QString::fromUtf8(value);
    }
    // g_object_get returned a copy that the caller frees; mid already holds its own text by now.
    gst_webrtc_session_description_free(description);
    return mid;
}

QString stunServerProperty(const QString& url) {
    QString rest = url.trimmed();
    if (rest.startsWith(QLatin1String("stun://")))
        return rest;
    if (rest.startsWith(QLatin1String("stun:")))
        return QStringLiteral("stun://") + rest.mid(5);
    // Any other scheme, such as "turn:", gives an empty string, which addReceivingWebRtcBin takes
    // as no STUN server.
    return QString();
}

QString withStartBitrate(const QString& answerSdp) {
    static const QString bitrates =
        QStringLiteral("x-google-start-bitrate=2500;x-google-min-bitrate=2500;x-google-max-bitrate=7500");
    const QString newline =
        answerSdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = answerSdp.split(newline);
    // Payload types of the video codecs themselves (not retransmission or error correction).
    static const QRegularExpression rtpmap(QStringLiteral("^a=rtpmap:(\\d+) (VP8|VP9|H264|AV1)/"),
                                           QRegularExpression::CaseInsensitiveOption);
    bool inVideo = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("m=")))
            inVideo = lines[i].startsWith(QLatin1String("m=video"));
        if (!inVideo)
            continue;
        const QRegularExpressionMatch match = rtpmap.match(lines[i]);
        if (!match.hasMatch())
            continue;
        // For "a=rtpmap:96 VP8/90000" this is "a=fmtp:96 ". The closing space keeps payload type 9
        // from matching the line of 96.
        const QString fmtpPrefix = QStringLiteral("a=fmtp:") + match.captured(1) + QLatin1Char(' ');
        bool found = false;
        // The search ends at the next m-line, because another section may use the same payload
        // type number.
        for (int j = i + 1; j < lines.size() && !lines[j].startsWith(QLatin1String("m=")); ++j) {
            if (lines[j].startsWith(fmtpPrefix)) {
                // Parameters already present are left alone, so a second pass over the same SDP
                // changes nothing.
                if (!lines[j].contains(QLatin1String("x-google-start-bitrate")))
                    lines[j] += QLatin1Char(';') + bitrates;
                found = true;
                break;
            }
        }
        if (!found)
            lines.insert(i + 1, fmtpPrefix + bitrates);
    }
    return lines.join(newline);
}

} // namespace velmora::platform::webrtc::gst
