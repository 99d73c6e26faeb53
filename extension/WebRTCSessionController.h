#pragma once

#include <QNetworkRequest>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "extension/OutsideSignalGate.h"
#include "extension/RunLoopScheduler.h"
#include "extension/SignalingMessage.h"
#include "extension/WebRTCClient.h"
#include "extension/WebRTCSessionControlling.h"
#include "extension/WebRTCSessionEnvironment.h"
#include "extension/WebSocketClient.h"
#include "platform/webrtc/PeerConnection.h"

namespace velmora::extension {

// The WebRTC session of the camera device: restart, start, stop, kill and force start, the connect timer,
// the watchdog, the signaling socket's events and the messages it sends. Main thread unless said otherwise.
// The camera device drives it directly through WebRTCSessionControlling.
class WebRTCSessionController final : public WebRTCSessionControlling {
public:
    static constexpr std::chrono::milliseconds connectTimerPeriod{1000};
    static constexpr std::chrono::milliseconds restartDelay{2000};
    static constexpr int stopCloseCode = 1000;
    // How often a connected link is checked for frames. The watchdogs' limits are the environment's.
    static constexpr std::chrono::milliseconds frameCheckInterval{1000};
    // How often a session that should run but does not is looked for while a client reads the camera.
    static constexpr std::chrono::milliseconds readerCheckInterval{1000};

    explicit WebRTCSessionController(WebRTCSessionEnvironment environment);
    ~WebRTCSessionController() override;
    WebRTCSessionController(const WebRTCSessionController&) = delete;
    WebRTCSessionController& operator=(const WebRTCSessionController&) = delete;

    // Any thread.
    void restartWebRTC(bool forceStart) override;
    void stopWebRTC() override;
    // The output stream's stop marks a kill before it stops; any thread.
    void setShouldKillStream(bool value) { shouldKillStream_ = value; }
    // The current client's link is up; any thread.
    bool isConnected() const;
    bool webRTCClientIsConnected() const override { return isConnected(); }

    void startWebRTC();
    // Marks a kill, then stops; also called from the camera's own queue when the last reader stops.
    void killWebRTC() override;
    void forceStartWebRTC() override;
    void notifyServerThatWeWantToWatch() override;
    // At most one start from outside in flight (until the page's next offer is answered, or
    // outsideStartLimit), and outsideInterval between them; the rest are counted and logged.
    void outsideWantsToWatch(std::uint64_t merged) override;
    static constexpr std::chrono::milliseconds outsideInterval{5000};
    static constexpr std::chrono::milliseconds outsideStartLimit{15000};
    const OutsideSignalGate& outsideGate() const { return outsideWatch_; }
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
    // Main thread.
    bool sessionWanted() const { return sessionWanted_; }
    bool hasWatchdog() const { return tryToRestartWebRtcTimer_ != nullptr; }
    bool hasConnectTimer() const { return tryToConnectWebSocket_ != nullptr; }
    bool hasPendingRestart() const { return restartDelayTimer_ != nullptr; }
    bool hasFrameWatch() const { return frameWatch_ != nullptr; }
    bool isWaitingForOffer() const { return offerWait_ != nullptr; }
    // The watchdogs' limits for the next link.
    std::chrono::milliseconds negotiationLimit() const { return negotiationLimit_; }
    std::chrono::milliseconds frameStallLimit() const { return frameStallLimit_; }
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
    void armWatchdog(std::chrono::milliseconds limit);
    void waitForOffer();
    void stopWaitingForOffer();
    void watchFrames();
    void checkFramesArrive();
    void stopWatchingFrames();
    void framesCame();
    void serveReaders();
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
    std::chrono::steady_clock::time_point answerStartedAt_{};
    std::vector<SignalingMessage> heldCandidates_;
    OutsideSignalGate outsideWatch_;
    // Frames that reached the slot, counted on the stack's video thread.
    const std::shared_ptr<std::atomic<std::uint64_t>> framesReceived_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<RunLoopScheduler::Timer> frameWatch_;
    // Asked to watch with no link up, until an offer comes: a request that went to a page on its way out (a
    // reload) is answered by no one, and nothing else would ask again.
    std::unique_ptr<RunLoopScheduler::Timer> offerWait_;
    std::uint64_t framesAtLastCheck_ = 0;
    bool linkBroughtFrames_ = false;
    std::chrono::milliseconds withoutFrames_{0};
    // Each cut by a watchdog doubles its limit up to the environment's bound; frames bring them back.
    std::chrono::milliseconds negotiationLimit_;
    std::chrono::milliseconds frameStallLimit_;
    std::chrono::milliseconds framesSteadyFor_{0};
    // The last word on the session was not a kill: a restart that passed its gate, a force start, or none
    // yet (a new process, such as one started again after a crash under a reader). Main thread.
    bool sessionWanted_ = true;
    // Force starts made so far; a kill asked before the last of them is dropped. Any thread.
    std::atomic<std::uint64_t> forceStarts_{0};
    std::unique_ptr<RunLoopScheduler::Timer> readerWatch_;
};

} // namespace velmora::extension
