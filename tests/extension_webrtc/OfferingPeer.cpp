/*
 * Answers relay messages with a GStreamer session. A "want-to-watch" builds a fresh pipeline, its
 * webrtcbin asks for negotiation, and the offer and local candidates go back as JSON; the answer
 * and remote candidates that follow are fed into that same webrtcbin. GStreamer calls back on
 * threads of its own, so the callbacks post their sends to this object's thread and write only the
 * atomic linkUp_ directly. pipeline_ and webrtc_ are set together in startSession and cleared
 * together in stopSession, and a null webrtc_ means that no session runs.
 */
#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "tests/extension_webrtc/OfferingPeer.h"

#include "platform/gstreamer/GstInit.h"
#include "platform/webrtc/GstWebRTCSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>

namespace velmora::test {

namespace gstw = platform::webrtc::gst;

namespace {

// Each branch ends in RTP caps that fix the codec name and payload type, which webrtcbin reads to
// write the media section of its offer. A key frame at least every 30 frames is one a second at
// the pipeline's 30 frames per second, so a receiver that missed the start soon gets a picture.
QString encoderBranch(OfferingPeer::Codec codec) {
    switch (codec) {
    case OfferingPeer::Codec::vp8:
        return QStringLiteral("vp8enc deadline=1 keyframe-max-dist=30 ! rtpvp8pay ! "
                              "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    case OfferingPeer::Codec::vp9:
        return QStringLiteral("vp9enc deadline=1 cpu-used=8 keyframe-max-dist=30 ! rtpvp9pay ! "
                              "application/x-rtp,media=video,encoding-name=VP9,payload=98,clock-rate=90000");
    // config-interval=-1 repeats the H.264 parameter sets with each key frame, so a decoder can
    // begin at any of them, not only at the first.
    case OfferingPeer::Codec::h264:
        return QStringLiteral(
            "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! "
            "video/x-h264,profile=constrained-baseline ! rtph264pay config-interval=-1 ! "
            "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000");
    }
    // Reached only by a value outside the enumeration, since the switch covers every named codec.
    return {};
}

} // namespace

OfferingPeer::OfferingPeer(const QString& relayAddress, const QString& clientId, Codec codec, uint32_t colour)
    : clientId_(clientId), codec_(codec), colour_(colour) {
    // GStreamer must be initialised before startSession makes its first call into it. The socket
    // handlers are connected before open(), and the connection itself completes later, in the
    // event loop.
    platform::gstreamer::ensureInitialized();
    connect(&socket_, &QWebSocket::connected, this, [this] {
        // registered_ says that the registration was handed to the socket, not that the relay has
        // acknowledged it.
        send(QJsonObject{{"id", clientId_}, {"type", "register_page"}});
        registered_ = true;
    });
    connect(&socket_, &QWebSocket::textMessageReceived, this, &OfferingPeer::onMessage);
    socket_.open(QUrl(relayAddress));
}

OfferingPeer::~OfferingPeer() {
    // Cuts off the socket first, so that no late "want-to-watch" can start a session after the one
    // below is stopped.
    socket_.disconnect(this);
    stopSession();
}

void OfferingPeer::send(const QJsonObject& message) {
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Does nothing without a session, so startSession and the destructor can call it in any state.
void OfferingPeer::stopSession() {
    if (!pipeline_)
        return;
    // The handlers carry this object as their data and go first, so the shutdown's own state
    // changes do not start new calls to them.
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    // An element must be back in the NULL state before its last reference is dropped. webrtc_
    // holds a reference of its own from gst_bin_get_by_name, hence the two unrefs.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
    pipeline_ = webrtc_ = nullptr;
    // With the handlers gone no notification would clear this any more.
    linkUp_ = false;
}

// Replaces a running session, so a repeated "want-to-watch" starts again from a new offer. The
// handlers are connected before the pipeline plays, because negotiation starts with playback and
// its first signal would otherwise be missed.
void OfferingPeer::startSession() {
    stopSession();
    // The source takes its colour as ARGB, so full alpha is put on top: 0xff0000 becomes
    // 0xffff0000, written into the text as 4294901760. The name "send" is what the lookup below
    // finds the webrtcbin by.
    const QString description =
        QStringLiteral("videotestsrc is-live=true pattern=solid-color foreground-color=%1 ! "
                       "video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! %2 ! "
                       "webrtcbin name=send bundle-policy=max-bundle")
            .arg(0xff000000u | colour_)
            .arg(encoderBranch(codec_));
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        qWarning("offering pipeline: %s", error->message);
        g_error_free(error);
    }
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "send");
    gstw::addLocalAddresses(webrtc_);

    // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast; this object travels as the user data instead.
    g_signal_connect(
        webrtc_, "on-negotiation-needed", G_CALLBACK(+[](GstElement* webrtc, OfferingPeer* self) {
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise* promise, gpointer data) {
                    auto* self = static_cast<OfferingPeer*>(data);
                    GstWebRTCSessionDescription* offer = nullptr;
                    gst_structure_get(gst_promise_get_reply(promise), "offer",
                                      GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                    // A reply without an offer ends the attempt here: nothing is sent and offers_
                    // does not grow.
                    if (!offer)
                        return;
                    // The offer becomes the local description before the other side can see it.
                    // The text is taken out before the description is freed, so the posted call
                    // owns its own copy.
                    g_signal_emit_by_name(self->webrtc_, "set-local-description", offer, nullptr);
                    gchar* text = gst_sdp_message_as_text(offer->sdp);
                    const QString sdp = QString::fromUtf8(text);
                    g_free(text);
                    gst_webrtc_session_description_free(offer);
                    // Both the socket and the plain counter belong to this object's thread. With
                    // the object as context, a call still queued when it is destroyed is dropped.
                    QMetaObject::invokeMethod(self, [self, sdp] {
                        ++self->offers_;
                        self->send(QJsonObject{{"id", self->clientId_},
                                               {"type", "offer"},
                                               {"sessionDescription", QJsonObject{{"sdp", sdp}}}});
                    });
                },
                self, nullptr);
            g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
            // webrtcbin keeps its own reference until it has replied, so this one can be released
            // at once.
            gst_promise_unref(promise);
        }),
        this);
    g_signal_connect(webrtc_, "on-ice-candidate",
                     G_CALLBACK(+[](GstElement* webrtc, guint mline, gchar* candidate, OfferingPeer* self) {
                         // The mid is looked up while the element is sure to be alive, and the
                         // candidate text is copied because GLib's string is good only during the
                         // callback. An unknown mid is sent as an empty string.
                         const QString mid = gstw::localMid(webrtc, mline).value_or(QString());
                         const QString line = QString::fromUtf8(candidate);
                         QMetaObject::invokeMethod(self, [self, mline, mid, line] {
                             self->send(QJsonObject{{"id", self->clientId_},
                                                    {"type", "candidate"},
                                                    {"candidate", QJsonObject{{"sdp", line},
                                                                              {"sdpMLineIndex", int(mline)},
                                                                              {"sdpMid", mid}}}});
                         });
                     }),
                     this);
    g_signal_connect(webrtc_, "notify::ice-connection-state",
                     G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, OfferingPeer* self) {
                         GstWebRTCICEConnectionState state;
                         g_object_get(webrtc, "ice-connection-state", &state, nullptr);
                         // Any state other than these two clears the flag, so it falls again when
                         // a link is lost.
                         self->linkUp_ = state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED ||
                                         state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
                     }),
                     this);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

// Text that is not a JSON object parses to an empty one, whose type matches no branch. Answers and
// candidates that come before the first session are ignored through the webrtc_ check.
void OfferingPeer::onMessage(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value("type").toString();
    if (type == QLatin1String("want-to-watch")) {
        startSession();
    } else if (type == QLatin1String("answer") && webrtc_) {
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(
            message.value("sessionDescription").toObject().value("sdp").toString().toUtf8().constData(),
            &sdp);
        // The description takes over sdp, so freeing the answer frees both.
        GstWebRTCSessionDescription* answer =
            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
        g_signal_emit_by_name(webrtc_, "set-remote-description", answer, nullptr);
        gst_webrtc_session_description_free(answer);
    } else if (type == QLatin1String("candidate") && webrtc_) {
        const QJsonObject candidate = message.value("candidate").toObject();
        // A missing index reads as 0 and so means the first media section. The temporary UTF-8
        // buffer lives until the emit call has returned.
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(candidate.value("sdpMLineIndex").toInt()),
                              candidate.value("sdp").toString().toUtf8().constData());
    }
}

} // namespace velmora::test
