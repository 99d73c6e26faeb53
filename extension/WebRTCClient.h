#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "extension/RunLoopScheduler.h"
#include "extension/VideoRenderer.h"
#include "platform/webrtc/PeerConnection.h"

namespace velmora::extension {

class WebRTCClientDelegate {
public:
    virtual ~WebRTCClientDelegate() = default;
    // Both on the main queue, in the order the link changed.
    virtual void webRTCClientDidConnect() = 0;
    virtual void webRTCClientDidDisconnect() = 0;
    // On the stack's signaling thread.
    virtual void sendCandidate(const platform::webrtc::IceCandidate& candidate) = 0;
};

// The receiving side of one WebRTC session: answers the page's offer, reports the link going up and down,
// hands local candidates to its delegate and feeds the remote video to videoRenderer.
class WebRTCClient final : public platform::webrtc::PeerConnectionDelegate,
                           public std::enable_shared_from_this<WebRTCClient> {
public:
    using StatusPoster = std::function<void(const QString&)>;
    using AnswerHandler = std::function<void(const platform::webrtc::SessionDescription&)>;

    // iceServerUrl: the one STUN server ("stun:host:port"), or empty for none.
    WebRTCClient(RunLoopScheduler& mainQueue, StatusPoster postStatus, QString iceServerUrl);

    std::shared_ptr<platform::webrtc::PeerConnectionFactory> peerConnectionFactory;
    const std::shared_ptr<VideoRenderer> videoRenderer = std::make_shared<VideoRenderer>();
    // Owning in spirit: the session lives as long as the process. Cleared when a start replaces the client.
    void setDelegate(std::weak_ptr<WebRTCClientDelegate> delegate);
    std::shared_ptr<WebRTCClientDelegate> delegate() const;

    // Written on the stack's thread and by the teardown, read anywhere.
    bool isConnected() const { return isConnected_.load(); }
    std::shared_ptr<platform::webrtc::PeerConnection> peerConnection() const;
    std::shared_ptr<platform::webrtc::MediaStream> remoteStream() const;

    std::shared_ptr<platform::webrtc::PeerConnection> createPeerConnection();
    // An offer from the peer the connection already talks to renegotiates it; an offer from a new peer (the
    // page closed its connection and offered on a new one) gets a peer connection of its own.
    // The completion runs on the stack's thread, and only when the answer was made and set; otherwise
    // onFailure runs once, on whichever thread found the failure.
    void handleRemoteOffer(const platform::webrtc::SessionDescription& offer, AnswerHandler completion,
                           std::function<void()> onFailure = {});
    // onlyOnChange: nothing happens when the link already is in that state (the ICE reports use it).
    void markConnected(bool onlyOnChange = false);
    void markDisconnected(bool onlyOnChange = false);
    // Whether an offer comes from the same peer as the remote description before it: the same ICE
    // credentials and DTLS fingerprints. A new peer cannot take over the transport of the old one.
    static bool samePeer(const QString& currentRemoteSdp, const QString& offerSdp);

    void didChangeSignalingState(platform::webrtc::PeerConnection&,
                                 platform::webrtc::SignalingState state) override;
    void didChangeIceConnectionState(platform::webrtc::PeerConnection&,
                                     platform::webrtc::IceConnectionState state) override;
    void didAddStream(platform::webrtc::PeerConnection&,
                      std::shared_ptr<platform::webrtc::MediaStream> stream) override;
    void didGenerateIceCandidate(platform::webrtc::PeerConnection&,
                                 const platform::webrtc::IceCandidate& candidate) override;

private:
    bool setConnectedState(bool value, std::function<void(WebRTCClient&)> work, bool onlyOnChange);

    RunLoopScheduler& mainQueue_;
    StatusPoster postStatus_;
    QString iceServerUrl_;
    std::atomic<bool> isConnected_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<platform::webrtc::PeerConnection> peerConnection_;
    // The last offer given to peerConnection_.
    QString remoteOfferSdp_;
    std::shared_ptr<platform::webrtc::MediaStream> remoteStream_;
    std::weak_ptr<WebRTCClientDelegate> delegate_;
};

} // namespace velmora::extension
