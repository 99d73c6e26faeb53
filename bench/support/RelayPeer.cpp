/*
 * Carries WebRTC signalling between a webrtcbin and a relay, as JSON text over a web socket.
 * Outgoing messages pass through send(), which stamps them with the client id and type; incoming
 * ones are parsed and given to onMessage, whose owner can pass them to addCandidate() or
 * setRemoteDescription(). GStreamer may call back on its own threads, so candidates and finished
 * descriptions are handed to this object's thread before the socket is touched. The callbacks hold
 * plain pointers to this object and the element, so both must outlive them.
 */
#include "bench/support/RelayPeer.h"

#include "platform/gstreamer/GstInit.h"
#include "platform/webrtc/GstWebRTCSupport.h"

#include <QJsonDocument>
#include <gst/sdp/sdp.h>

namespace velmora::bench {

RelayPeer::RelayPeer(const QString& relay, QString clientId, std::function<void()> onOpen,
                     std::function<void(const QString& type, const QJsonObject& message)> onMessage)
    : clientId_(std::move(clientId)) {
    platform::gstreamer::ensureInitialized();
    connect(&socket_, &QWebSocket::connected, this, std::move(onOpen));
    connect(&socket_, &QWebSocket::textMessageReceived, this,
            [onMessage = std::move(onMessage)](const QString& text) {
                // Text that is not a JSON object becomes an empty one, so onMessage then gets an
                // empty type.
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                onMessage(message.value(QStringLiteral("type")).toString(), message);
            });
    // Opened last, once both handlers are connected, so that neither the opening nor a first
    // message is missed.
    socket_.open(QUrl(relay));
}

void RelayPeer::send(const QString& type, QJsonObject fields) {
    // Inserted after the caller's fields, so an "id" or "type" among them is replaced.
    fields.insert(QStringLiteral("id"), clientId_);
    fields.insert(QStringLiteral("type"), type);
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
}

void RelayPeer::forwardCandidates(GstElement* webrtc) {
    g_signal_connect(
        webrtc, "on-ice-candidate",
        G_CALLBACK(+[](GstElement* webrtc, guint mline, gchar* candidate, RelayPeer* self) {
            // The candidate text belongs to the signal and is gone once the handler returns, so it
            // is copied into a QString before the call is passed to the other thread.
            const QString mid = platform::webrtc::gst::localMid(webrtc, mline).value_or(QString());
            const QString line = QString::fromUtf8(candidate);
            QMetaObject::invokeMethod(self, [self, mline, mid, line] {
                self->send(QStringLiteral("candidate"),
                           {{"candidate",
                             QJsonObject{{"sdp", line}, {"sdpMLineIndex", int(mline)}, {"sdpMid", mid}}}});
            });
        }),
        this);
}

void RelayPeer::addCandidate(GstElement* webrtc, const QJsonObject& message) {
    const QJsonObject candidate = message[QStringLiteral("candidate")].toObject();
    const QByteArray line = candidate[QStringLiteral("sdp")].toString().toUtf8();
    // A message without candidate text adds nothing; a missing line index reads as 0.
    if (!line.isEmpty())
        g_signal_emit_by_name(webrtc, "add-ice-candidate",
                              guint(candidate[QStringLiteral("sdpMLineIndex")].toInt()), line.constData());
}

void RelayPeer::setRemoteDescription(GstElement* webrtc, GstWebRTCSDPType type, const QJsonObject& message) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(message[QStringLiteral("sessionDescription")]
                                      .toObject()[QStringLiteral("sdp")]
                                      .toString()
                                      .toUtf8()
                                      .constData(),
                                  &sdp);
    if (!sdp)
        return;
    // The description takes over the parsed message, so freeing the description below frees both.
    auto* description = gst_webrtc_session_description_new(type, sdp);
    g_signal_emit_by_name(webrtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
}

void RelayPeer::describe(GstElement* webrtc, GstWebRTCSDPType type, std::function<void()> sent,
                         std::function<QString(const QString&)> forSending) {
    // The promise takes a plain C callback that cannot capture, so what it needs travels in this
    // heap object. The promise owns it and deletes it through the notify function given at
    // creation.
    struct Request {
        RelayPeer* self;
        GstElement* webrtc;
        GstWebRTCSDPType type;
        std::function<void()> sent;
        std::function<QString(const QString&)> forSending;
    };
    const char* signal = type == GST_WEBRTC_SDP_TYPE_OFFER ? "create-offer" : "create-answer";
    auto* request = new Request{this, webrtc, type, std::move(sent), std::move(forSending)};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* request = static_cast<Request*>(data);
            const char* field = request->type == GST_WEBRTC_SDP_TYPE_OFFER ? "offer" : "answer";
            GstWebRTCSessionDescription* description = nullptr;
            gst_structure_get(gst_promise_get_reply(promise), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                              &description, nullptr);
            // When the element could not make a description, nothing is sent and `sent` is not
            // called.
            if (!description)
                return;
            // The element gets its own unchanged description; a rewrite by forSending affects only
            // the text sent to the other side.
            g_signal_emit_by_name(request->webrtc, "set-local-description", description, nullptr);
            gchar* text = gst_sdp_message_as_text(description->sdp);
            const QString sdp =
                request->forSending ? request->forSending(QString::fromUtf8(text)) : QString::fromUtf8(text);
            g_free(text);
            gst_webrtc_session_description_free(description);
            QMetaObject::invokeMethod(request->self, [self = request->self, type = QString::fromLatin1(field),
                                                      sdp, sent = request->sent] {
                self->send(type, {{"sessionDescription", QJsonObject{{"sdp", sdp}}}});
                if (sent)
                    sent();
            });
        },
        request, [](gpointer data) { delete static_cast<Request*>(data); });
    g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    // Drops only this function's reference. The element keeps its own until it has replied, and
    // the last one to go also deletes the Request.
    gst_promise_unref(promise);
}

} // namespace velmora::bench
