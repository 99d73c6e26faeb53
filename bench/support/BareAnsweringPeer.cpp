/*
 * Receives the page's video through a plain webrtcbin, steered by messages from a relay. The
 * constructor sets the pipeline playing before it creates the relay connection, so an offer finds
 * a webrtcbin ready to answer it. From there callbacks do the work: the offer leads to the answer,
 * candidates are traded, and new pads are linked or drained. The handlers hold bare pointers, so
 * the destructor must detach them before it takes the pipeline down.
 */
#include "bench/support/BareAnsweringPeer.h"

#include "bench/support/BenchProcess.h"
#include "platform/gstreamer/GstInit.h"
#include "platform/webrtc/GstWebRTCSupport.h"

namespace velmora::bench {

namespace gstw = platform::webrtc::gst;

BareAnsweringPeer::BareAnsweringPeer(const QString& relay, const QString& clientId, VideoLinker onVideo)
    : onVideo_(std::move(onVideo)) {
    platform::gstreamer::ensureInitialized();
    pipeline_ = gst_pipeline_new("bare");
    webrtc_ = gstw::addReceivingWebRtcBin(pipeline_, "bare-receiver");
    g_signal_connect(webrtc_, "notify::ice-connection-state",
                     G_CALLBACK(+[](GstElement* webrtc, GParamSpec*, BareAnsweringPeer* self) {
                         GstWebRTCICEConnectionState state;
                         g_object_get(webrtc, "ice-connection-state", &state, nullptr);
                         // CONNECTED can be followed by COMPLETED; the zero check keeps the time
                         // of whichever came first.
                         if ((state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED ||
                              state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED) &&
                             self->connected == 0)
                             self->connected = wallMs();
                     }),
                     this);
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, BareAnsweringPeer* self) {
                         if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
                             return;
                         // Pads without video are drained too, because data pushed into an
                         // unlinked pad fails with a not-linked error.
                         if (gstw::carriesVideo(pad))
                             self->onVideo_(self->pipeline_, pad);
                         else
                             gstw::drainReceivedPad(self->pipeline_, pad);
                     }),
                     this);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    started = wallMs();
    relay_ = std::make_unique<RelayPeer>(
        relay, clientId,
        [this] {
            // relay_ is assigned only once make_unique has returned, so this callback must not run
            // inside the RelayPeer constructor.
            opened = wallMs();
            relay_->send(QStringLiteral("register_main"));
            relay_->send(QStringLiteral("want-to-watch"));
            registered = wallMs();
        },
        [this](const QString& type, const QJsonObject& message) {
            // A nonzero offer time also marks the offer as taken: later offers are ignored.
            if (type == QLatin1String("offer") && offer == 0) {
                offer = wallMs();
                // An answer is built from the remote offer, so this has to come before describe.
                RelayPeer::setRemoteDescription(webrtc_, GST_WEBRTC_SDP_TYPE_OFFER, message);
                // The same answer as the extension's: the page sends the same full-size stream to both.
                relay_->describe(
                    webrtc_, GST_WEBRTC_SDP_TYPE_ANSWER, [this] { answer = wallMs(); },
                    gstw::withStartBitrate);
            } else if (type == QLatin1String("candidate")) {
                RelayPeer::addCandidate(webrtc_, message);
            }
        });
    relay_->forwardCandidates(webrtc_);
}

BareAnsweringPeer::~BareAnsweringPeer() {
    // Stopping the pipeline can still change the ICE state, so handlers go first, both those given
    // this object and those given the relay.
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    g_signal_handlers_disconnect_by_data(webrtc_, relay_.get());
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

} // namespace velmora::bench
