/*
 * Receives video over WebRTC with GStreamer's webrtcbin and hands decoded BGRA pictures to
 * renderers. The factory makes a connection, sets its delegate and only then starts it; session
 * descriptions go to webrtcbin with promises whose answers run the completions, and each incoming
 * video pad gets a decoding branch that ends in a track. Callbacks come on GStreamer's threads, so
 * shared state sits behind a mutex that is released before a delegate, a renderer or a completion
 * is called. Closing drops the completions still pending. The macro has to stand before the WebRTC
 * headers, which warn without it.
 */
#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QByteArray>
#include <QScopeGuard>
#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gstreamer/GstInit.h"
#include "platform/webrtc/GstWebRTCSupport.h"
#include "platform/webrtc/PeerConnection.h"

namespace velmora::platform::webrtc {

namespace {

// A decoded sample kept mapped for as long as someone holds the picture.
class GstVideoFrameBuffer final : public VideoFrameBuffer {
public:
    // Gives null when the sample is not BGRA or cannot be mapped, so whoever holds a buffer can
    // read its pixels without a further check.
    static std::shared_ptr<GstVideoFrameBuffer> make(GstSample* sample) {
        auto buffer = std::shared_ptr<GstVideoFrameBuffer>(new GstVideoFrameBuffer(sample));
        return buffer->mapped_ ? buffer : nullptr;
    }
    // The sample's reference is given back even when the mapping failed, since the constructor
    // takes it in either case.
    ~GstVideoFrameBuffer() override {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
        gst_sample_unref(sample_);
    }
    int width() const override { return GST_VIDEO_FRAME_WIDTH(&frame_); }
    int height() const override { return GST_VIDEO_FRAME_HEIGHT(&frame_); }
    // Rows may be padded: a 1280-pixel row has 5120 bytes of picture, but the next row starts this
    // many bytes on, which can be more.
    int bytesPerRow() const override { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, 0); }
    const uint8_t* data() const override {
        return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, 0));
    }

private:
    // Takes its own reference to the sample, so the caller may release its one at once.
    explicit GstVideoFrameBuffer(GstSample* sample) : sample_(gst_sample_ref(sample)) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample_)) &&
            GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGRA)
            mapped_ = gst_video_frame_map(&frame_, &info, gst_sample_get_buffer(sample_), GST_MAP_READ);
    }
    GstSample* sample_;
    GstVideoFrame frame_{};
    bool mapped_ = false;
};

// One received video track: the decoding branch behind one webrtcbin pad ends in this track's appsink.
class GstVideoTrack final : public VideoTrack {
public:
    explicit GstVideoTrack(QString trackId) : trackId_(std::move(trackId)) {}
    QString trackId() const override { return trackId_; }
    void addRenderer(std::weak_ptr<VideoRenderer> renderer) override {
        std::lock_guard lock(mutex_);
        renderers_.push_back(std::move(renderer));
    }

    // Runs on the thread that brings the sample. When the picture cannot be mapped, the frame
    // still goes out, with a null pixelBuffer.
    void deliver(GstSample* sample) {
        VideoFrame frame;
        frame.pixelBuffer = GstVideoFrameBuffer::make(sample);
        // A buffer without a valid presentation time gets timestamp 0.
        if (GstBuffer* buffer = gst_sample_get_buffer(sample))
            frame.timestampNs =
                GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : 0;
        int width = 0, height = 0;
        // The size comes from the caps and not from the mapped picture, so it does not depend on
        // the mapping; a missing field leaves 0.
        if (const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0)) {
            gst_structure_get_int(caps, "width", &width);
            gst_structure_get_int(caps, "height", &height);
        }
        // Strong references are gathered under the lock and used after it is released: a renderer
        // may then call addRenderer() without a deadlock, and none is destroyed in the middle of
        // its call.
        std::vector<std::shared_ptr<VideoRenderer>> targets;
        bool sizeChanged = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& weak : renderers_)
                if (auto renderer = weak.lock())
                    targets.push_back(std::move(renderer));
            // The remembered size starts at 0 x 0, so a first sample of 640 x 480 counts as a
            // change and a second one like it does not.
            sizeChanged = width != width_ || height != height_;
            width_ = width;
            height_ = height;
        }
        // A new size is told before the first frame that has it. The frame itself lives on this
        // stack: a renderer that wants the picture for longer must keep its pixelBuffer.
        for (auto& renderer : targets) {
            if (sizeChanged)
                renderer->setSize(width, height);
            renderer->renderFrame(&frame);
        }
    }

private:
    QString trackId_;
    std::mutex mutex_;
    // Held weakly, so a track does not keep a renderer alive.
    std::vector<std::weak_ptr<VideoRenderer>> renderers_;
    int width_ = 0;
    int height_ = 0;
};

// The types are matched by name, so the two enums need not share their numbers. A value outside
// the enum falls through to offer.
GstWebRTCSDPType toGst(SdpType type) {
    switch (type) {
    case SdpType::offer:
        return GST_WEBRTC_SDP_TYPE_OFFER;
    case SdpType::prAnswer:
        return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case SdpType::answer:
        return GST_WEBRTC_SDP_TYPE_ANSWER;
    case SdpType::rollback:
        return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    return GST_WEBRTC_SDP_TYPE_OFFER;
}

// GStreamer allocates the text for the caller, so it is copied into a QString and freed here.
QString sdpText(const GstSDPMessage* sdp) {
    gchar* text = gst_sdp_message_as_text(sdp);
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// The promise's reply error, when it carries one.
std::optional<QString> promiseError(GstPromise* promise) {
    // Called from a promise's change function, where the result is already settled, so the wait
    // returns at once. An interrupted or expired promise has no reply to read and is reported as
    // an error.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return QStringLiteral("no reply");
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        // gst_structure_get gives out a copy of the error, which is freed here after its message
        // has been taken.
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("error");
        if (error)
            g_error_free(error);
        return text;
    }
    return std::nullopt;
}

// Has to be owned by a shared_ptr before start() or a description call, since both hand
// weak_from_this() to GStreamer's callbacks. It stays in one pipeline from its construction to its
// end.
class GstPeerConnection final : public PeerConnection,
                                public std::enable_shared_from_this<GstPeerConnection> {
public:
    using Weak = std::weak_ptr<GstPeerConnection>;

    explicit GstPeerConnection(const Configuration& configuration) {
        pipeline_ = gst_pipeline_new("velmora-webrtc");
        // The first URL for which the helper gives a non-empty value is used; those after it are
        // passed over.
        QString stun;
        for (const IceServer& server : configuration.iceServers)
            for (const QString& url : server.urls)
                if (stun.isEmpty())
                    stun = gst::stunServerProperty(url);
        webrtc_ = gst::addReceivingWebRtcBin(pipeline_, "receiver", stun);
    }

    // Signals hold the connection weakly, so a callback never runs on a connection that is gone.
    void start() {
        // Each handler gets its own heap-allocated weak pointer, which GLib deletes through the
        // closure notify when the handler is disconnected. The ids are kept for
        // disconnectHandlers().
        auto connect = [this](const char* signal, GCallback callback) {
            handlers_.push_back(g_signal_connect_data(
                webrtc_, signal, callback, new Weak(weak_from_this()),
                [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags(0)));
        };
        connect("on-ice-candidate",
                G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                    if (auto self = static_cast<Weak*>(data)->lock())
                        self->onIceCandidate(mline, candidate);
                }));
        connect("pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                    if (auto self = static_cast<Weak*>(data)->lock())
                        self->onPadAdded(pad);
                }));
        connect("notify::ice-connection-state", G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer data) {
                    if (auto self = static_cast<Weak*>(data)->lock())
                        self->onIceConnectionState();
                }));
        connect("notify::signaling-state", G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer data) {
                    if (auto self = static_cast<Weak*>(data)->lock())
                        self->onSignalingState();
                }));
        // Playing begins only after the handlers are connected, so that no early candidate, pad or
        // state change is missed.
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    ~GstPeerConnection() override {
        if (lastAnswer_)
            gst_webrtc_session_description_free(lastAnswer_);
        // Nobody waits for these any more; answered now, GStreamer never frees one unanswered.
        interrupt(std::exchange(pending_, {}));
        if (!pipeline_)
            return;
        // close() has already disconnected the handlers when closed_ is set.
        if (!closed_)
            disconnectHandlers();
        // The last holder may be one of GStreamer's own threads, which cannot stop the pipeline it runs in.
        GstElement* pipeline = pipeline_;
        // The thread captures the plain pipeline pointer and not this object, which is gone by the
        // time it runs. The state must reach NULL before the last reference is dropped, as
        // GStreamer does not allow an element to be freed while it is active.
        std::thread([pipeline] {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }).detach();
    }

    void setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) override {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

    // A text that cannot be parsed is reported before this returns; otherwise the completion runs
    // later, on the thread that answers the promise.
    void setRemoteDescription(const SessionDescription& description, ErrorHandler completion) override {
        GstElement* webrtc = openElement();
        if (!webrtc)
            return;
        const auto release = qScopeGuard([webrtc] { gst_object_unref(webrtc); });
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp);
        // The parser can give back a message for a text without any media section, such as one
        // with session lines alone; with a media count of 0 there is nothing to negotiate, so it
        // is refused too.
        if (!sdp || gst_sdp_message_medias_len(sdp) == 0) {
            if (sdp)
                gst_sdp_message_free(sdp);
            completion(QStringLiteral("the session description cannot be parsed"));
            return;
        }
        // The description takes over the parsed message, so freeing the description below frees
        // both.
        GstWebRTCSessionDescription* remote =
            gst_webrtc_session_description_new(toGst(description.type), sdp);
        GstPromise* promise =
            promiseCalling([completion](GstPromise* promise) { completion(promiseError(promise)); });
        // The signal takes over neither argument: our description and our reference to the promise
        // are released after it, while pending_ still holds the promise.
        g_signal_emit_by_name(webrtc, "set-remote-description", remote, promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(remote);
    }

    // The answer is kept in two forms: as webrtcbin made it, for setLocalDescription(), and as the
    // text with bitrate hints that the completion receives. The constraints are not used.
    void answerForConstraints(const MediaConstraints&, DescriptionHandler completion) override {
        GstElement* webrtc = openElement();
        if (!webrtc)
            return;
        const auto release = qScopeGuard([webrtc] { gst_object_unref(webrtc); });
        Weak weak = weak_from_this();
        GstPromise* promise = promiseCalling([weak, completion](GstPromise* promise) {
            if (auto error = promiseError(promise)) {
                completion(std::nullopt, error);
                return;
            }
            // The structure gives out a copy that belongs to this function: it is either freed on
            // the early return or handed to lastAnswer_.
            GstWebRTCSessionDescription* answer = nullptr;
            gst_structure_get(gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                              &answer, nullptr);
            auto self = weak.lock();
            if (!answer || !self) {
                if (answer)
                    gst_webrtc_session_description_free(answer);
                // Neither a description nor an error: there is no answer to apply, and no failure
                // text to report.
                completion(std::nullopt, std::nullopt);
                return;
            }
            const QString text = gst::withStartBitrate(sdpText(answer->sdp));
            {
                // The answer and its text are replaced together under the lock, so
                // setLocalDescription() cannot match the text of one answer and copy another.
                std::lock_guard lock(self->mutex_);
                if (self->lastAnswer_)
                    gst_webrtc_session_description_free(self->lastAnswer_);
                self->lastAnswer_ = answer;
                self->lastAnswerText_ = text;
            }
            // Called after the lock is released, because a completion that goes straight on to
            // setLocalDescription() takes the same mutex, which is not recursive.
            completion(SessionDescription{SdpType::answer, text}, std::nullopt);
        });
        g_signal_emit_by_name(webrtc, "create-answer", nullptr, promise);
        gst_promise_unref(promise);
    }

    void setLocalDescription(const SessionDescription& description, ErrorHandler completion) override {
        GstElement* webrtc = openElement();
        if (!webrtc)
            return;
        const auto release = qScopeGuard([webrtc] { gst_object_unref(webrtc); });
        GstWebRTCSessionDescription* local = nullptr;
        {
            // The answer we made goes in as webrtcbin wrote it; the bitrate hints are for the sender only.
            std::lock_guard lock(mutex_);
            // A copy is taken because a later answer may free lastAnswer_ while this one is still
            // in use. The match is by the exact text; any change to it by the caller leads to the
            // parsing below.
            if (lastAnswer_ && description.sdp == lastAnswerText_)
                local = gst_webrtc_session_description_copy(lastAnswer_);
        }
        if (!local) {
            GstSDPMessage* sdp = nullptr;
            gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp);
            if (!sdp) {
                completion(QStringLiteral("the session description cannot be parsed"));
                return;
            }
            local = gst_webrtc_session_description_new(toGst(description.type), sdp);
        }
        GstPromise* promise =
            promiseCalling([completion](GstPromise* promise) { completion(promiseError(promise)); });
        g_signal_emit_by_name(webrtc, "set-local-description", local, promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(local);
    }

    // The attribute prefix is cut off, since webrtcbin expects the bare line: "a=candidate:1 ..."
    // becomes "candidate:1 ...". A line that is then empty is skipped.
    void addIceCandidate(const IceCandidate& candidate) override {
        QString line = candidate.sdp.trimmed();
        if (line.startsWith(QLatin1String("a=")))
            line = line.mid(2);
        if (line.isEmpty() || gst::isMdnsCandidate(line))
            return;
        // The element is taken only after the checks, so that the early return above has no
        // reference to release.
        GstElement* webrtc = openElement();
        if (!webrtc)
            return;
        // This signal carries no promise, so the caller hears nothing of a candidate that is
        // refused.
        g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(candidate.sdpMLineIndex),
                              line.toUtf8().constData());
        gst_object_unref(webrtc);
    }

    // A closed connection completes nothing: an answer still on its way when the session closed (a quick
    // restart) is dropped, not applied to a stack that is going or reported as its failure. The pipeline
    // itself goes with the connection, so that a step racing this close on GStreamer's thread never meets a
    // freed element.
    void close() override {
        // The pending promises are moved out under the lock and interrupted after it. Interrupting
        // runs the change function, which locks the same mutex in settle(); there the promise is
        // no longer found, and so its completion is dropped.
        std::vector<GstPromise*> pending;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || !pipeline_)
                return;
            closed_ = true;
            pending.swap(pending_);
        }
        // Handlers go before the pipeline stops, so the state changes of the shutdown do not reach
        // the delegate.
        disconnectHandlers();
        interrupt(std::move(pending));
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }

private:
    // The webrtcbin, held for one call; none once the connection is closed.
    GstElement* openElement() {
        // The check and the new reference share one lock with close(). A caller that got the
        // element may finish its call even if the close comes in between; it must release the
        // reference itself.
        std::lock_guard lock(mutex_);
        if (closed_ || !webrtc_)
            return nullptr;
        return GST_ELEMENT(gst_object_ref(webrtc_));
    }

    // Every promise given to webrtcbin is held until it is answered: one still pending at the close is
    // interrupted, since webrtcbin frees the steps it drops at its stop unanswered, which GStreamer warns of.
    template <typename Handler> GstPromise* promiseCalling(Handler handler) {
        // Lives on the heap for as long as the promise and is deleted by the promise's notify. The
        // connection is held weakly, so a pending promise does not keep it alive.
        struct Call {
            Weak weak;
            Handler handler;
        };
        GstPromise* promise = gst_promise_new_with_change_func(
            [](GstPromise* promise, gpointer user) {
                auto* call = static_cast<Call*>(user);
                // The lock() fails while the destructor interrupts its promises, so no handler
                // runs then. Otherwise `self` keeps the connection alive through the handler,
                // which runs without the mutex.
                if (auto self = call->weak.lock(); self && self->settle(promise))
                    call->handler(promise);
            },
            new Call{weak_from_this(), std::move(handler)},
            [](gpointer user) { delete static_cast<Call*>(user); });
        // The promise has two references now: the caller's, released after the signal, and the one
        // in pending_. It is entered before the caller emits the signal, so that even an immediate
        // answer finds it.
        std::lock_guard lock(mutex_);
        pending_.push_back(gst_promise_ref(promise));
        return promise;
    }

    // Takes an answered promise off the pending ones; whether its completion is still wanted.
    bool settle(GstPromise* promise) {
        std::lock_guard lock(mutex_);
        // Comparing addresses is enough: the reference in pending_ keeps the address from being
        // used again for another promise.
        const auto found = std::find(pending_.begin(), pending_.end(), promise);
        // Not there: the close took it, and its completion is dropped.
        if (found == pending_.end())
            return false;
        pending_.erase(found);
        gst_promise_unref(promise);
        // A call that took its element just before the close can enter its promise after close()
        // has emptied the list. Such a promise is found here, and the flag still drops its
        // completion.
        return !closed_;
    }

    // Takes over one reference for each promise. Must be called without the mutex, since the
    // change function runs inside gst_promise_interrupt.
    static void interrupt(std::vector<GstPromise*> promises) {
        for (GstPromise* promise : promises) {
            gst_promise_interrupt(promise);
            gst_promise_unref(promise);
        }
    }

    void disconnectHandlers() {
        for (gulong id : handlers_)
            g_signal_handler_disconnect(webrtc_, id);
        // Emptied so that a later call has no stale ids to disconnect.
        handlers_.clear();
    }

    // Gives a strong reference and releases the lock before the delegate is called, so that the
    // delegate may call back into the connection and cannot vanish during its call. Null when it
    // is gone or was not set.
    std::shared_ptr<PeerConnectionDelegate> delegate() {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

    void onIceCandidate(guint mline, const gchar* candidate) {
        if (auto target = delegate())
            target->didGenerateIceCandidate(*this, IceCandidate{QString::fromUtf8(candidate), int32_t(mline),
                                                                gst::localMid(webrtc_, mline)});
    }

    void onIceConnectionState() {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        // The notification says only that the property changed, so the value is read here. The
        // cast below relies on IceConnectionState having the same numbers as GStreamer's enum.
        g_object_get(webrtc_, "ice-connection-state", &state, nullptr);
        if (auto target = delegate())
            target->didChangeIceConnectionState(*this, static_cast<IceConnectionState>(state));
    }

    void onSignalingState() {
        GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
        g_object_get(webrtc_, "signaling-state", &state, nullptr);
        // Indexed by GStreamer's value, so the order must stay as it is: 3 is its
        // have-remote-offer and gives haveRemoteOffer. A value past the end, 6 or more, is not
        // passed on; the unsigned cast puts a negative one there as well.
        static const SignalingState map[] = {SignalingState::stable,
                                             SignalingState::closed,
                                             SignalingState::haveLocalOffer,
                                             SignalingState::haveRemoteOffer,
                                             SignalingState::haveLocalPrAnswer,
                                             SignalingState::haveRemotePrAnswer};
        if (auto target = delegate(); target && unsigned(state) < std::size(map))
            target->didChangeSignalingState(*this, map[state]);
    }

    void onPadAdded(GstPad* pad) {
        // The signal also comes for webrtcbin's sink pads; received media leaves through source
        // pads.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        // Other media still needs a consumer: data pushed into a pad without a link fails with a
        // not-linked error.
        if (!gst::carriesVideo(pad)) {
            // Nothing but video is used.
            gst::drainReceivedPad(pipeline_, pad);
            return;
        }

        auto track = std::make_shared<GstVideoTrack>(QString::fromUtf8(GST_PAD_NAME(pad)));
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* appsink = gst_element_factory_make("appsink", nullptr);
        // GstVideoFrameBuffer maps BGRA and no other format, so the sink asks for it and
        // videoconvert supplies it.
        GstCaps* bgra = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
        // The latest-frame slot paces the camera: never wait on the clock, never queue old frames.
        g_object_set(appsink, "caps", bgra, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
        gst_caps_unref(bgra);
        // The bin takes over both elements, so they are not released here and go with the
        // pipeline.
        gst_bin_add_many(GST_BIN(pipeline_), convert, appsink, nullptr);
        gst_element_link(convert, appsink);

        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
            // Null at the end of the stream or when the sink stops. Otherwise the sample is ours
            // to release; a picture that outlives this callback has its own reference.
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_OK;
            if (auto track = static_cast<std::weak_ptr<GstVideoTrack>*>(data)->lock())
                track->deliver(sample);
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        // The sink copies the callback table, so the local one may go. It holds the track weakly,
        // and its notify deletes that weak pointer.
        gst_app_sink_set_callbacks(
            GST_APP_SINK(appsink), &callbacks, new std::weak_ptr<GstVideoTrack>(track),
            [](gpointer data) { delete static_cast<std::weak_ptr<GstVideoTrack>*>(data); });
        // The branch is brought to the pipeline's state from its end backwards and is joined to
        // the pad last, so the first data meets elements that are ready for it.
        gst_element_sync_state_with_parent(appsink);
        gst_element_sync_state_with_parent(convert);
        gst::decodeReceivedVideo(pipeline_, pad, convert);

        auto stream = std::make_shared<MediaStream>();
        stream->streamId = track->trackId();
        stream->videoTracks.push_back(track);
        {
            std::lock_guard lock(mutex_);
            // The sink's pointer is weak, so this entry keeps the track receiving even when the
            // delegate does not hold the stream.
            tracks_.push_back(track);
        }
        if (auto target = delegate())
            target->didAddStream(*this, stream);
    }

    // Owned here; its reference is given up on the thread the destructor starts.
    GstElement* pipeline_ = nullptr;
    // The receiving element inside pipeline_. Calls from outside take a reference through
    // openElement().
    GstElement* webrtc_ = nullptr;
    std::vector<gulong> handlers_;
    // Guards delegate_, tracks_, the last answer with its text, pending_ and closed_. Not
    // recursive, so it must be free whenever foreign code or a promise's change function is
    // called.
    std::mutex mutex_;
    std::weak_ptr<PeerConnectionDelegate> delegate_;
    std::vector<std::shared_ptr<GstVideoTrack>> tracks_;
    // Owned, and freed when a newer answer replaces it or in the destructor. Null until the first
    // answer.
    GstWebRTCSessionDescription* lastAnswer_ = nullptr;
    QString lastAnswerText_;
    // Promises not yet answered, each with a reference that settle() or interrupt() gives back.
    std::vector<GstPromise*> pending_;
    bool closed_ = false;
};

class GstPeerConnectionFactory final : public PeerConnectionFactory {
public:
    // GStreamer has to be initialised before the first element is made, so it is done before any
    // connection can be asked for.
    GstPeerConnectionFactory() { gstreamer::ensureInitialized(); }
    std::shared_ptr<PeerConnection> peerConnection(const Configuration& configuration,
                                                   const MediaConstraints&,
                                                   std::weak_ptr<PeerConnectionDelegate> delegate) override {
        // The order matters: start() needs the shared_ptr to exist for its weak pointers, and the
        // delegate must be in place before the first event can come.
        auto connection = std::make_shared<GstPeerConnection>(configuration);
        connection->setDelegate(std::move(delegate));
        connection->start();
        return connection;
    }
};

} // namespace

std::shared_ptr<PeerConnectionFactory> makeDefaultPeerConnectionFactory() {
    return std::make_shared<GstPeerConnectionFactory>();
}

} // namespace velmora::platform::webrtc
