#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include "platform/webrtc/GstWebRTCSupport.h"

#include <QRegularExpression>
#include <QStringList>
#include <mutex>

namespace velmora::platform::webrtc::gst {

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void addLocalAddresses(GstElement* webrtcbin) {
    GObject* ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // Once any address is given libnice stops looking by itself, so give it all of them.
            GList* ips = nice_interfaces_get_local_ips(TRUE);
            for (GList* item = ips; item; item = item->next) {
                NiceAddress address;
                if (nice_address_set_from_string(&address, static_cast<const char*>(item->data)))
                    nice_agent_add_local_address(agent, &address);
            }
            g_list_free_full(ips, g_free);
            g_object_unref(agent);
        }
    }
    g_object_unref(ice);
}

bool isMdnsCandidate(const QString& candidate) {
    // candidate:<foundation> <component> <transport> <priority> <address> <port> typ ...
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 4 && fields.at(4).endsWith(QLatin1String(".local"), Qt::CaseInsensitive);
}

std::optional<QString> localMid(GstElement* webrtcbin, unsigned mlineIndex) {
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtcbin, "local-description", &description, nullptr);
    if (!description)
        return std::nullopt;
    std::optional<QString> mid;
    if (mlineIndex < gst_sdp_message_medias_len(description->sdp)) {
        const GstSDPMedia* media = gst_sdp_message_get_media(description->sdp, mlineIndex);
        if (const gchar* value = gst_sdp_media_get_attribute_val(media, "mid"))
            mid = QString::fromUtf8(value);
    }
    gst_webrtc_session_description_free(description);
    return mid;
}

QString stunServerProperty(const QString& url) {
    QString rest = url.trimmed();
    if (rest.startsWith(QLatin1String("stun://")))
        return rest;
    if (rest.startsWith(QLatin1String("stun:")))
        return QStringLiteral("stun://") + rest.mid(5);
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
        const QString fmtpPrefix = QStringLiteral("a=fmtp:") + match.captured(1) + QLatin1Char(' ');
        bool found = false;
        for (int j = i + 1; j < lines.size() && !lines[j].startsWith(QLatin1String("m=")); ++j) {
            if (lines[j].startsWith(fmtpPrefix)) {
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
