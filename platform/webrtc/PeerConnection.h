#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/webrtc/VideoFrameBuffer.h"

// The WebRTC layer: what the camera extension needs of a WebRTC stack, as an answering side that only
// receives video. One implementation runs on GStreamer's webrtcbin; tests put fakes behind the same types.
namespace velmora::platform::webrtc {

enum class SdpType { offer, prAnswer, answer, rollback };

struct SessionDescription {
    SdpType type = SdpType::offer;
    QString sdp;
};

struct IceCandidate {
    QString sdp;
    int32_t sdpMLineIndex = 0;
    // Empty when the stack could not name the media description of the candidate.
    std::optional<QString> sdpMid;
};

enum class IceConnectionState { newState, checking, connected, completed, failed, disconnected, closed };
enum class SignalingState {
    stable,
    haveLocalOffer,
    haveLocalPrAnswer,
    haveRemoteOffer,
    haveRemotePrAnswer,
    closed
};

struct IceServer {
    std::vector<QString> urls;
};

struct Configuration {
    std::vector<IceServer> iceServers;
};

// No constraints are ever set; the type keeps the call sites in the shape the session code expects.
struct MediaConstraints {};

// A decoded frame. pixelBuffer is null when the frame is not in the packed BGRA form the camera serves.
struct VideoFrame {
    std::shared_ptr<const VideoFrameBuffer> pixelBuffer;
    int64_t timestampNs = 0;
};

class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    virtual void setSize(int width, int height) = 0;
    virtual void renderFrame(const VideoFrame* frame) = 0;
};

class VideoTrack {
public:
    virtual ~VideoTrack() = default;
    virtual QString trackId() const = 0;
    // The track keeps a weak link: a renderer that is gone gets no more frames.
    virtual void addRenderer(std::weak_ptr<VideoRenderer> renderer) = 0;
};

struct MediaStream {
    QString streamId;
    std::vector<std::shared_ptr<VideoTrack>> videoTracks;
};

class PeerConnection;

// Callbacks arrive on the stack's own threads, never on the main thread.
class PeerConnectionDelegate {
public:
    virtual ~PeerConnectionDelegate() = default;
    virtual void didChangeSignalingState(PeerConnection& connection, SignalingState state) = 0;
    virtual void didChangeIceConnectionState(PeerConnection& connection, IceConnectionState state) = 0;
    virtual void didAddStream(PeerConnection& connection, std::shared_ptr<MediaStream> stream) = 0;
    virtual void didGenerateIceCandidate(PeerConnection& connection, const IceCandidate& candidate) = 0;
};

class PeerConnection {
public:
    using ErrorHandler = std::function<void(std::optional<QString> error)>;
    using DescriptionHandler =
        std::function<void(std::optional<SessionDescription>, std::optional<QString> error)>;

    virtual ~PeerConnection() = default;
    virtual void setDelegate(std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
    virtual void setRemoteDescription(const SessionDescription& description, ErrorHandler completion) = 0;
    virtual void answerForConstraints(const MediaConstraints& constraints, DescriptionHandler completion) = 0;
    virtual void setLocalDescription(const SessionDescription& description, ErrorHandler completion) = 0;
    virtual void addIceCandidate(const IceCandidate& candidate) = 0;
    // Ends the connection. Once it returns no completion runs: a step still on its way is dropped without
    // a word, neither completed nor reported as failed.
    virtual void close() = 0;
};

class PeerConnectionFactory {
public:
    virtual ~PeerConnectionFactory() = default;
    virtual std::shared_ptr<PeerConnection>
    peerConnection(const Configuration& configuration, const MediaConstraints& constraints,
                   std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
};

// The stack of this platform (GStreamer webrtcbin, decoding VP8, VP9 and H.264 to BGRA).
std::shared_ptr<PeerConnectionFactory> makeDefaultPeerConnectionFactory();

} // namespace velmora::platform::webrtc
