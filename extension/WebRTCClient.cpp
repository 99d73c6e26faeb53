/*
 * Answers remote offers over a peer connection and tracks whether the link is up. An offer passes
 * through three asynchronous steps, remote description, answer and local description, and a
 * failure in one of them ends the chain through the same failure path. Stack callbacks change the
 * link flag under mutex_ and queue the matching delegate call on the main queue. The same mutex
 * guards the connection, last offer, remote stream and delegate. It is not recursive, so
 * connections are closed and delegates called only after it is released.
 */
#include "extension/WebRTCClient.h"

#include "platform/foundation/Log.h"

namespace velmora::extension {

using namespace platform::webrtc;

namespace {

const char* signalingStateName(SignalingState state) {
    switch (state) {
    case SignalingState::stable:
        return "stable";
    case SignalingState::haveLocalOffer:
        return "haveLocalOffer";
    case SignalingState::haveLocalPrAnswer:
        return "haveLocalPrAnswer";
    case SignalingState::haveRemoteOffer:
        return "haveRemoteOffer";
    case SignalingState::haveRemotePrAnswer:
        return "haveRemotePrAnswer";
    case SignalingState::closed:
        return "closed";
    }
    // Reached only by a value outside the cases above; the caller then logs nothing.
    return nullptr;
}

// The attribute lines that name a peer's transport: its ICE credentials and its DTLS fingerprints.
QStringList peerIdentity(const QString& sdp) {
    QStringList identity;
    for (QStringView line : QStringView(sdp).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"a=ice-ufrag:") || line.startsWith(u"a=ice-pwd:") ||
            line.startsWith(u"a=fingerprint:"))
            identity << line.toString();
    }
    // Sorting and removing duplicates makes the comparison independent of line order and of how
    // many media sections repeat the same lines. An offer whose audio and video sections both
    // carry one ufrag, one pwd and one fingerprint yields three lines, the same as an offer with a
    // single section.
    identity.sort();
    identity.removeDuplicates();
    return identity;
}

} // namespace

// Only the identity lines are compared, so changed codecs or directions keep the peer, while fresh
// ICE credentials alone already make it a new one. Two descriptions without such lines compare
// equal.
bool WebRTCClient::samePeer(const QString& currentRemoteSdp, const QString& offerSdp) {
    return peerIdentity(currentRemoteSdp) == peerIdentity(offerSdp);
}

WebRTCClient::WebRTCClient(RunLoopScheduler& mainQueue, StatusPoster postStatus, QString iceServerUrl)
    : mainQueue_(mainQueue), postStatus_(std::move(postStatus)), iceServerUrl_(std::move(iceServerUrl)) {
    Log::out({QStringLiteral("WebRTC Client initialize")});
}

std::shared_ptr<PeerConnection> WebRTCClient::peerConnection() const {
    std::lock_guard lock(mutex_);
    return peerConnection_;
}

void WebRTCClient::setDelegate(std::weak_ptr<WebRTCClientDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<WebRTCClientDelegate> WebRTCClient::delegate() const {
    std::lock_guard lock(mutex_);
    // The returned shared_ptr keeps the delegate alive during the caller's use of it, even if
    // setDelegate() swaps it meanwhile. Null means it is unset or gone.
    return delegate_.lock();
}

std::shared_ptr<MediaStream> WebRTCClient::remoteStream() const {
    std::lock_guard lock(mutex_);
    return remoteStream_;
}

// Only builds the connection; storing it in peerConnection_ is left to the caller. Returns null
// when no factory has been set. The client must already be owned by a shared_ptr, or
// weak_from_this() gives the connection an empty delegate.
std::shared_ptr<PeerConnection> WebRTCClient::createPeerConnection() {
    if (!peerConnectionFactory)
        return nullptr;
    Configuration configuration;
    if (!iceServerUrl_.isEmpty())
        configuration.iceServers.push_back(IceServer{{iceServerUrl_}});
    return peerConnectionFactory->peerConnection(configuration, MediaConstraints{}, weak_from_this());
}

void WebRTCClient::handleRemoteOffer(const SessionDescription& offer, AnswerHandler completion,
                                     std::function<void()> onFailure) {
    auto fail = [onFailure](const QString& what = {}) {
        if (!what.isEmpty())
            Log::out({what});
        if (onFailure)
            onFailure();
    };
    std::shared_ptr<PeerConnection> connection;
    bool newPeer = false;
    {
        std::lock_guard lock(mutex_);
        connection = peerConnection_;
        // Without a connection the stored offer is not consulted, so one left over from before a
        // disconnect has no effect.
        newPeer = connection && !samePeer(remoteOfferSdp_, offer.sdp);
    }
    if (!connection || newPeer) {
        std::shared_ptr<PeerConnection> replaced = newPeer ? connection : nullptr;
        connection = createPeerConnection();
        if (!connection)
            return fail();
        connection->setDelegate(weak_from_this());
        {
            std::lock_guard lock(mutex_);
            peerConnection_ = connection;
            // The old peer's link is gone with it; the new connection reports its own coming up. No
            // disconnect is reported: the session goes on, and the camera keeps the last picture meanwhile.
            isConnected_.store(false);
        }
        if (replaced) {
            Log::out({QStringLiteral("offer from a new peer: a new peer connection answers it")});
            // peerConnection_ already points to the new connection here, so ICE reports caused by
            // this close fail the identity test in didChangeIceConnectionState and do not mark the
            // new link down.
            replaced->close();
        }
    }
    {
        std::lock_guard lock(mutex_);
        remoteOfferSdp_ = offer.sdp;
    }
    // The chain holds the client only weakly: a replaced client makes no answer.
    std::weak_ptr<WebRTCClient> weak = weak_from_this();
    connection->setRemoteDescription(offer, [weak, completion, fail](std::optional<QString> error) {
        if (error)
            return fail(QStringLiteral("setRemoteDescription error: ") + *error);
        auto self = weak.lock();
        // The connection is fetched again at each step instead of being captured: once
        // markDisconnected has taken it away, the chain ends in fail().
        auto connection = self ? self->peerConnection() : nullptr;
        if (!connection)
            return fail();
        connection->answerForConstraints(
            MediaConstraints{},
            [weak, completion, fail](std::optional<SessionDescription> answer, std::optional<QString> error) {
                if (error)
                    return fail(QStringLiteral("answer error: ") + *error);
                if (!answer)
                    return fail();
                auto self = weak.lock();
                auto connection = self ? self->peerConnection() : nullptr;
                if (!connection)
                    return fail();
                connection->setLocalDescription(
                    *answer, [answer = *answer, completion, fail](std::optional<QString> error) {
                        if (error)
                            return fail(QStringLiteral("setLocalDescription error: ") + *error);
                        // Called without a check for an empty function, unlike onFailure, so the
                        // caller must pass a callable completion.
                        completion(answer);
                    });
            });
    });
}

// Returns false only if onlyOnChange is set and the flag already has the value; otherwise the work
// is queued even without a change. The scheduler must queue the work and not run it inside
// async(), since the work locks mutex_ again.
bool WebRTCClient::setConnectedState(bool value, std::function<void(WebRTCClient&)> work, bool onlyOnChange) {
    // The flag changes and its work is queued under one lock, so the main queue sees the changes in order.
    std::lock_guard lock(mutex_);
    if (onlyOnChange && isConnected_.load() == value)
        return false;
    isConnected_.store(value);
    // The captured shared_ptr keeps the client alive until the work has run, even if its owner
    // lets go of it first.
    mainQueue_.async([self = shared_from_this(), work = std::move(work)] { work(*self); });
    return true;
}

void WebRTCClient::markConnected(bool onlyOnChange) {
    setConnectedState(
        true,
        [](WebRTCClient& self) {
            if (auto delegate = self.delegate())
                delegate->webRTCClientDidConnect();
        },
        onlyOnChange);
}

// By default the delegate hears of the disconnect even if the link never came up, so a teardown
// during negotiation is reported too. The delegate is looked up when the work runs, so clearing it
// before then silences the report.
void WebRTCClient::markDisconnected(bool onlyOnChange) {
    setConnectedState(
        false,
        [](WebRTCClient& self) {
            std::shared_ptr<PeerConnection> connection;
            {
                std::lock_guard lock(self.mutex_);
                // Moving the pointer out leaves peerConnection_ null, so a second queued
                // disconnect finds nothing to close.
                connection = std::move(self.peerConnection_);
            }
            if (connection)
                connection->close();
            if (auto delegate = self.delegate())
                delegate->webRTCClientDidDisconnect();
        },
        onlyOnChange);
}

void WebRTCClient::didChangeSignalingState(PeerConnection&, SignalingState state) {
    if (const char* name = signalingStateName(state))
        Log::out({QStringLiteral("signaling state changed: ") + QLatin1String(name)});
}

// States other than connected and completed count as down. During a first negotiation the flag is
// already false, so checking does nothing; connected then reports once, and a following completed
// changes nothing.
void WebRTCClient::didChangeIceConnectionState(PeerConnection& connection, IceConnectionState state) {
    // A report of a connection that a new peer's replaced, still on its way, is not about our link.
    if (auto current = peerConnection(); current && current.get() != &connection)
        return;
    // Only a change counts, tested and made under the lock: when the teardown has already marked the link
    // down, a late ICE report does not report the loss a second time.
    if (state == IceConnectionState::connected || state == IceConnectionState::completed)
        markConnected(true);
    else
        markDisconnected(true);
}

void WebRTCClient::didAddStream(PeerConnection&, std::shared_ptr<MediaStream> stream) {
    {
        std::lock_guard lock(mutex_);
        remoteStream_ = stream;
    }
    // Only the first video track feeds the renderer; a null stream or one without video is stored
    // but renders nothing.
    if (stream && !stream->videoTracks.empty())
        stream->videoTracks.front()->addRenderer(videoRenderer);
}

// Without a delegate the candidate is dropped and no status is posted.
void WebRTCClient::didGenerateIceCandidate(PeerConnection&, const IceCandidate& candidate) {
    auto target = delegate();
    if (!target)
        return;
    if (postStatus_)
        postStatus_(QStringLiteral("ℹ️ did Generate Candidate"));
    target->sendCandidate(candidate);
}

} // namespace velmora::extension
