// GLib's headers name a struct member "signals": they come before Qt's, which make that word a macro.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include "tests/standin/page/AnsweringPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

namespace velmora::test {

// The pipeline, its transceiver and the callbacks are complete before the socket opens, because an
// offer can follow soon after registration and onMessage() hands it straight to webrtc_. The
// callbacks get `this` as a bare pointer, so the pipeline must stop before the object goes.
AnsweringPeer::AnsweringPeer(const QString& signalingAddress, const QString& clientId) : clientId_(clientId) {
    gst_init(nullptr, nullptr);
    pipeline_ = gst_pipeline_new("answering-peer");
    webrtc_ = gst_element_factory_make("webrtcbin", "recv");
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    // The bin takes over the element's floating reference. webrtc_ is therefore a borrowed
    // pointer, valid as long as pipeline_ is.
    gst_bin_add(GST_BIN(pipeline_), webrtc_);

    // libnice leaves loopback out when it gathers; on a loopback-only machine it is all there is.
    GObject* ice = nullptr;
    // Both g_object_get calls return new references, released below. The address has to be added
    // before gathering starts, which happens once the local description is set.
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    NiceAgent* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    nice_agent_add_local_address(agent, &loopback);
    g_object_unref(agent);
    g_object_unref(ice);

    // Receive VP8, the page's first choice; webrtcbin answers an offer only with the transceivers it has.
    GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                          &transceiver);
    gst_caps_unref(caps);
    // The signal returned a reference of its own; webrtcbin keeps the transceiver.
    gst_object_unref(transceiver);
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onIncomingPad), this);
    // webrtcbin carries out negotiation requests only after it has left the NULL state.
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);

    connect(&socket_, &QWebSocket::connected, this, [this] {
        // Sent from the connected signal, since nothing can be sent before the socket is open;
        // registration goes first, so the id is announced before the request to watch.
        send({{"id", clientId_}, {"type", "register_main"}});
        send({{"id", clientId_}, {"type", "want-to-watch"}});
    });
    connect(&socket_, &QWebSocket::textMessageReceived, this, &AnsweringPeer::onMessage);
    socket_.open(QUrl(signalingAddress));
}

AnsweringPeer::~AnsweringPeer() {
    socket_.close();
    // Going to NULL stops the streaming threads, so onSample() no longer writes to members that
    // are about to be destroyed. Calls still queued for this object are dropped by QObject's
    // destructor.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

// onSample() writes the colour on a streaming thread, hence the lock. Until the first frame is
// decoded the colour is invalid, and near() returns false for it.
QColor AnsweringPeer::centre() const {
    std::lock_guard lock(mutex_);
    return centre_;
}

// Empty until the first frame. centre() and frameSize() lock separately, so two calls in a row may
// describe different frames.
QSize AnsweringPeer::frameSize() const {
    std::lock_guard lock(mutex_);
    return size_;
}

// Must run on the object's own thread, where the socket lives; the GStreamer callbacks get here
// through queued calls.
void AnsweringPeer::send(const QJsonObject& message) {
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Text that is not a JSON object gives an empty type and is ignored, as are types other than offer
// and candidate.
void AnsweringPeer::onMessage(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message[QStringLiteral("type")].toString();
    if (type == QLatin1String("offer")) {
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(message[QStringLiteral("sessionDescription")][QStringLiteral("sdp")]
                                          .toString()
                                          .toUtf8()
                                          .constData(),
                                      &sdp);
        // Takes ownership of sdp, which is freed together with the offer.
        GstWebRTCSessionDescription* offer =
            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        // No promise is passed, so nothing waits here: webrtcbin works through its requests in
        // order, and the answer below is created after the offer has been applied.
        g_signal_emit_by_name(webrtc_, "set-remote-description", offer, nullptr);
        gst_webrtc_session_description_free(offer);
        // The reference created here is released in onAnswerCreated(), which continues the
        // exchange.
        GstPromise* promise = gst_promise_new_with_change_func(onAnswerCreated, this, nullptr);
        g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
    } else if (type == QLatin1String("candidate")) {
        const QJsonObject c = message[QStringLiteral("candidate")].toObject();
        const QString line = c[QStringLiteral("sdp")].toString();
        // Nobody here can resolve an mDNS name, and nothing but loopback may be contacted. A page on a
        // machine with other interfaces names one of them; its checks still reach us from 127.0.0.1 and
        // become a peer-reflexive candidate.
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 5 || !fields[4].startsWith(QLatin1String("127.")))
            return;
        g_signal_emit_by_name(webrtc_, "add-ice-candidate",
                              unsigned(c[QStringLiteral("sdpMLineIndex")].toInt()),
                              line.toUtf8().constData());
    }
}

void AnsweringPeer::onAnswerCreated(GstPromise* promise, void* self) {
    auto* peer = static_cast<AnsweringPeer*>(self);
    GstWebRTCSessionDescription* answer = nullptr;
    // Gives a copy of the answer, so the promise can be released before the answer is used.
    gst_structure_get(gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer,
                      nullptr);
    gst_promise_unref(promise);
    g_signal_emit_by_name(peer->webrtc_, "set-local-description", answer, nullptr);
    gchar* text = gst_sdp_message_as_text(answer->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(answer);
    // This callback can run on a GStreamer thread, so the SDP is copied into a call queued for the
    // peer's thread.
    QMetaObject::invokeMethod(
        peer,
        [peer, sdp] {
            peer->send({{"id", peer->clientId_},
                        {"type", "answer"},
                        {"sessionDescription", QJsonObject{{"sdp", sdp}}}});
        },
        Qt::QueuedConnection);
}

void AnsweringPeer::onIceCandidate(GstElement*, unsigned mline, char* candidate, void* self) {
    auto* peer = static_cast<AnsweringPeer*>(self);
    // The string belongs to the signal and may be gone once the callback returns, so it is copied
    // before the call is queued.
    const QString line = QString::fromUtf8(candidate);
    QMetaObject::invokeMethod(
        peer, [peer, mline, line] { peer->sendCandidate(mline, line); }, Qt::QueuedConnection);
}

// webrtcbin names only the m-line; the mid comes from the local description.
void AnsweringPeer::sendCandidate(unsigned mline, const QString& candidate) {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    QString mid;
    // Without a local description the mid stays empty and the m-line index alone identifies the
    // section.
    if (local) {
        if (const GstSDPMedia* media = gst_sdp_message_get_media(local->sdp, mline))
            mid = QString::fromUtf8(gst_sdp_media_get_attribute_val(media, "mid"));
        gst_webrtc_session_description_free(local);
    }
    send({{"id", clientId_},
          {"type", "candidate"},
          {"candidate", QJsonObject{{"sdp", candidate}, {"sdpMLineIndex", int(mline)}, {"sdpMid", mid}}}});
}

void AnsweringPeer::onIncomingPad(GstElement*, GstPad* pad, void* self) {
    auto* peer = static_cast<AnsweringPeer*>(self);
    // Sink pads are announced by this signal too; only source pads carry received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // TRUE exposes the unlinked input of the depayloader as the bin's "sink" pad, used below. The
    // appsink holds one frame and drops older ones, and does not wait for the clock, so the newest
    // picture is on hand and the stream never blocks on it.
    GstElement* decode =
        gst_parse_bin_from_description("rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRA ! "
                                       "appsink name=frames emit-signals=true sync=false "
                                       "max-buffers=1 drop=true",
                                       TRUE, nullptr);
    gst_bin_add(GST_BIN(peer->pipeline_), decode);
    // An element added to a running pipeline does not follow its state by itself. It is started,
    // and the sample handler connected, before the link lets data in.
    gst_element_sync_state_with_parent(decode);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(decode), "frames");
    g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), peer);
    gst_object_unref(sink);
    GstPad* sinkPad = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

int AnsweringPeer::onSample(GstElement* sink, void* self) {
    auto* peer = static_cast<AnsweringPeer*>(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    // Null when the stream has ended or the sink is stopping.
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
        const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
        // Rows can be padded, so the stride is used and not the width times 4. For 1280x720 this
        // is row 360 and then 2560 bytes, which is pixel 640.
        const guint8* p = map.data + (h / 2) * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) + (w / 2) * 4;
        {
            std::lock_guard lock(peer->mutex_);
            // The bytes lie in the order B, G, R, A, so red is p[2].
            peer->centre_ = QColor(p[2], p[1], p[0]);
            peer->size_ = QSize(w, h);
        }
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        // Counted after the pixel is stored: whoever sees the new count finds the colour of this
        // frame or a later one.
        ++peer->frames_;
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace velmora::test
