#pragma once

#include <QNetworkRequest>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "extension/RunLoopScheduler.h"
#include "extension/SignalingMessage.h"
#include "extension/WebRTCClient.h"
#include "extension/WebSocketClient.h"
#include "platform/webrtc/PeerConnection.h"

namespace velmora::extension {

// What the session needs from the rest of the extension. standard() wires the real parts; tests put fakes in.
struct WebRTCSessionEnvironment {
    RunLoopScheduler* mainQueue = nullptr;
    // One status line for the application's debug window; safe from any thread.
    std::function<void(const QString&)> postStatus;
    // "startCameraOnLaunch" of the shared suite (missing key: false); nullopt when the suite cannot be
    // opened.
    std::function<std::optional<bool>()> readStartCameraOnLaunch;
    // "webRtcClientId" of the shared suite; nullopt when the suite cannot be opened or holds no text.
    std::function<std::optional<QString>()> readWebRtcClientId;
    // The signaling server's URL (ws:// or wss://) and the STUN server ("stun:host:port", empty for none).
    std::function<QString()> signalingAddress;
    std::function<QString()> stunServer;
    // The latest-frame slot; both safe from any thread.
    std::function<void(std::shared_ptr<const platform::webrtc::VideoFrameBuffer>)> storeFrame;
    std::function<void()> emptyFrame;
    std::function<std::shared_ptr<platform::webrtc::PeerConnectionFactory>()> makePeerConnectionFactory;
    std::function<std::unique_ptr<WebSocketClient>(const QNetworkRequest&)> makeWebSocket;

    // velmora.conf and the shared suite, status lines as distributed notifications, webrtcbin, QWebSocket,
    // the main run loop. The latest-frame slot is the owner's to connect.
    static WebRTCSessionEnvironment standard();
};

// The WebRTC session of the camera device: restart, start, stop, kill and force start, the connect timer,
// the watchdog, the signaling socket's events and the messages it sends. Main thread unless said otherwise.
class WebRTCSessionController {
public:
    static constexpr std::chrono::milliseconds connectTimerPeriod{1000};
    static constexpr std::chrono::milliseconds watchdogInterval{2000};
    static constexpr std::chrono::milliseconds restartDelay{2000};
    static constexpr int stopCloseCode = 1000;

    explicit WebRTCSessionController(WebRTCSessionEnvironment environment);
    ~WebRTCSessionController();
    WebRTCSessionController(const WebRTCSessionController&) = delete;
    WebRTCSessionController& operator=(const WebRTCSessionController&) = delete;

    // Any thread.
    void restartWebRTC(bool forceStart);
    void stopWebRTC();
    // The output stream's stop marks a kill before it stops; any thread.
    void setShouldKillStream(bool value) { shouldKillStream_ = value; }
    // The current client's link is up; any thread.
    bool isConnected() const;

    void startWebRTC();
    void killWebRTC();
    void forceStartWebRTC();
    void notifyServerThatWeWantToWatch();
    void reconnectWebSocketIfNeeded();

    void handleWebSocketEvent(const WebSocketEvent& event, WebSocketClient& socket);
    void sendSignalingCommand(const QString& type);
    // Main thread: the answer's completion hops here once, as each candidate does.
    void sendSDP(const platform::webrtc::SessionDescription& description);
    // Any thread: the write itself is moved onto the main queue.
    void sendCandidate(const platform::webrtc::IceCandidate& candidate);

    void webRTCClientDidConnect();
    void webRTCClientDidDisconnect();

    // State, for the owner and for tests.
    const std::optional<QString>& webRtcClientId() const { return webRtcClientId_; }
    std::shared_ptr<WebRTCClient> webRTCClient() const;
    WebSocketClient* socket() const { return socket_.get(); }
    bool socketIsConnected() const { return socketIsConnected_; }
    bool shouldKillStream() const { return shouldKillStream_; }
    bool shouldForceStart() const { return shouldForceStart_; }
    bool hasWatchdog() const { return tryToRestartWebRtcTimer_ != nullptr; }
    bool hasConnectTimer() const { return tryToConnectWebSocket_ != nullptr; }
    bool hasPendingRestart() const { return restartDelayTimer_ != nullptr; }
    const QString& ipAddress() const { return ipAddress_; }

private:
    class DelegateBridge;

    void loadWebRtcClientId();
    void tearDownWebRTC();
    void resetWebRTCState();
    void cancelPendingRestart();
    void handleTextFrame(const QString& text);
    void answerNextOffer();
    void finishAnswering(bool answered);
    void writeCandidate(const SignalingMessage& message);
    void armWatchdogIfNeeded();
    void writeOrReport(const QByteArray& json, const QString& sentText, const QString& notSentText);
    void post(const QString& text) const;

    WebRTCSessionEnvironment env_;
    RunLoopScheduler& mainQueue_;
    std::shared_ptr<DelegateBridge> bridge_;

    std::atomic<bool> shouldKillStream_{false};
    std::atomic<bool> shouldForceStart_{false};
    mutable std::mutex clientMutex_;
    std::shared_ptr<WebRTCClient> webRTCClient_;
    std::unique_ptr<RunLoopScheduler::Timer> tryToRestartWebRtcTimer_;
    std::optional<QString> webRtcClientId_;
    std::unique_ptr<WebSocketClient> socket_;
    bool socketIsConnected_ = false;
    QString ipAddress_;
    std::unique_ptr<RunLoopScheduler::Timer> tryToConnectWebSocket_;
    std::unique_ptr<RunLoopScheduler::Timer> restartDelayTimer_;
    // One offer is answered at a time: the stack refuses a second remote offer while it makes the answer
    // to the first. Candidates made meanwhile wait for that answer, since the page refuses candidates
    // that come before it.
    std::deque<QString> pendingOffers_;
    bool answering_ = false;
    std::vector<SignalingMessage> heldCandidates_;
};

} // namespace velmora::extension
