#include "extension/WebRTCSessionController.h"

#include "extension/ExtensionNotifications.h"

#include "platform/foundation/Log.h"
#include <QUrl>
#include <algorithm>

namespace velmora::extension {

using namespace platform::webrtc;

namespace {

// A type is a short word; anything longer is cut before it is printed or posted (the whole frame may be
// a type of a quarter megabyte).
constexpr qsizetype maxPrintedTypeLength = 32;

std::chrono::milliseconds doubledUpTo(std::chrono::milliseconds limit, std::chrono::milliseconds first,
                                      std::chrono::milliseconds bound) {
    return std::min(limit * 2, std::max(first, bound));
}

QString seconds(std::chrono::milliseconds limit) {
    return QString::number(double(limit.count()) / 1000, 'g', 3);
}

QString printableType(const QString& type) {
    if (type.size() <= maxPrintedTypeLength)
        return type.toUpper();
    return type.left(maxPrintedTypeLength).toUpper() + QStringLiteral("… (%1 characters)").arg(type.size());
}

} // namespace

// Forwards the client's reports to the controller for as long as the controller lives.
class WebRTCSessionController::DelegateBridge final : public WebRTCClientDelegate {
public:
    explicit DelegateBridge(WebRTCSessionController* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }
    void webRTCClientDidConnect() override {
        if (auto* owner = owner_.load())
            owner->webRTCClientDidConnect();
    }
    void webRTCClientDidDisconnect() override {
        if (auto* owner = owner_.load())
            owner->webRTCClientDidDisconnect();
    }
    void sendCandidate(const IceCandidate& candidate) override {
        if (auto* owner = owner_.load())
            owner->sendCandidate(candidate);
    }

private:
    // Cleared on the main thread when the controller goes; the other threads only reach it through
    // sendCandidate, which hops back to the main queue before it touches anything.
    std::atomic<WebRTCSessionController*> owner_;
};

WebRTCSessionController::WebRTCSessionController(WebRTCSessionEnvironment environment)
    : env_(std::move(environment)), mainQueue_(env_.mainQueue ? *env_.mainQueue : RunLoopScheduler::main()),
      bridge_(std::make_shared<DelegateBridge>(this)),
      outsideWatch_(QString::fromLatin1(NotificationName::wantToWatch), outsideInterval, outsideStartLimit,
                    [this] { return mainQueue_.now(); }),
      negotiationLimit_(env_.negotiationLimit), frameStallLimit_(env_.frameStallLimit) {
    loadWebRtcClientId();
    if (env_.readerReads)
        readerWatch_ = mainQueue_.scheduleTimer(readerCheckInterval, true, [this] { serveReaders(); });
}

WebRTCSessionController::~WebRTCSessionController() {
    bridge_->detach();
    if (auto client = webRTCClient()) {
        client->setDelegate({});
        // A frame on its way to the environment's slot would reach it after its owner is gone: the link ends
        // here, and closing it waits for the frame.
        if (auto connection = client->peerConnection())
            connection->close();
    }
}

void WebRTCSessionController::post(const QString& text) const {
    if (env_.postStatus)
        env_.postStatus(text);
}

std::shared_ptr<WebRTCClient> WebRTCSessionController::webRTCClient() const {
    std::lock_guard lock(clientMutex_);
    return webRTCClient_;
}

bool WebRTCSessionController::isConnected() const {
    auto client = webRTCClient();
    return client && client->isConnected();
}

void WebRTCSessionController::loadWebRtcClientId() {
    webRtcClientId_ = env_.readWebRtcClientId ? env_.readWebRtcClientId() : std::nullopt;
    post(QStringLiteral("🟤 webRtcClientId: ") +
         (webRtcClientId_ ? *webRtcClientId_ : QStringLiteral("Not retreived from UserDefaults")));
}

void WebRTCSessionController::restartWebRTC(bool forceStart) {
    if (!forceStart) {
        const std::optional<bool> startCameraOnLaunch =
            env_.readStartCameraOnLaunch ? env_.readStartCameraOnLaunch() : std::nullopt;
        if (startCameraOnLaunch.has_value() && !*startCameraOnLaunch)
            return;
    }
    post(QStringLiteral("🟡 CameraStreamSource RESTARTING WEBRTC..."));
    // The teardown and the delayed start are queued together, so that a stop queued after this restart
    // finds the delayed start armed and cancels it.
    mainQueue_.async([this] {
        // A kill that came before this restart was meant for the session it found: the one asked for now
        // is started again at its losses like any other.
        shouldKillStream_ = false;
        sessionWanted_ = true;
        tearDownWebRTC();
        restartDelayTimer_ = mainQueue_.scheduleTimer(restartDelay, false, [this] {
            // Dropping the timer deletes it later, not while it is calling us.
            restartDelayTimer_.reset();
            // The loss of the link torn down above started a session at once. Still negotiating now (a
            // loaded machine), it is left to its watchdog: a second start would make the page close that
            // peer and offer again, one more negotiation before the look comes.
            if (webRTCClient()) {
                post(QStringLiteral("❇️ WEBRTC already running, START SKIPPED"));
                return;
            }
            startWebRTC();
        });
    });
}

void WebRTCSessionController::cancelPendingRestart() {
    if (restartDelayTimer_) {
        restartDelayTimer_->invalidate();
        restartDelayTimer_.reset();
    }
}

void WebRTCSessionController::startWebRTC() {
    if (auto current = webRTCClient(); current && current->isConnected()) {
        post(QStringLiteral("❇️ WEBRTC already running, START SKIPPED"));
        return;
    }
    // An extension started before the application's first run found no identifier; the application has
    // written one since, and without it the page and the camera never meet.
    if (!webRtcClientId_)
        loadWebRtcClientId();

    auto client = std::make_shared<WebRTCClient>(mainQueue_, env_.postStatus,
                                                 env_.stunServer ? env_.stunServer() : QString());
    client->setDelegate(bridge_);
    client->peerConnectionFactory =
        env_.makePeerConnectionFactory ? env_.makePeerConnectionFactory() : nullptr;
    client->videoRenderer->onFrame = [store = env_.storeFrame, frames = framesReceived_](auto frame) {
        frames->fetch_add(1, std::memory_order_relaxed);
        if (store)
            store(std::move(frame));
    };
    {
        std::lock_guard lock(clientMutex_);
        // A replaced client reports nothing more.
        if (webRTCClient_)
            webRTCClient_->setDelegate({});
        webRTCClient_ = client;
    }
    pendingOffers_.clear();
    answering_ = false;
    heldCandidates_.clear();

    ipAddress_ = env_.signalingAddress ? env_.signalingAddress() : QString();
    const QUrl url(ipAddress_);
    socket_.reset();
    socketIsConnected_ = false;
    if (url.isValid() && (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss"))) {
        QNetworkRequest request(url);
        request.setTransferTimeout(5000);
        socket_ = env_.makeWebSocket ? env_.makeWebSocket(request) : WebSocketClient::make(request);
        socket_->setEventHandler([this](const WebSocketEvent& event, WebSocketClient& socket) {
            handleWebSocketEvent(event, socket);
        });
    } else {
        post(QStringLiteral("❌ signaling address is not a ws:// or wss:// URL: ") + ipAddress_);
    }

    if (tryToConnectWebSocket_)
        tryToConnectWebSocket_->invalidate();
    tryToConnectWebSocket_ =
        mainQueue_.scheduleTimer(connectTimerPeriod, true, [this] { reconnectWebSocketIfNeeded(); });

    post(QStringLiteral("🟡 WEBRTC was launched"));
    // The first attempt is made now: waiting for the timer's first tick cost every look a second before
    // its picture could come. The timer asks again while the socket is not connected.
    reconnectWebSocketIfNeeded();
}

void WebRTCSessionController::reconnectWebSocketIfNeeded() {
    if (isConnected() || socketIsConnected_)
        return;
    if (socket_)
        socket_->connect();
}

void WebRTCSessionController::stopWebRTC() {
    mainQueue_.async([this] {
        cancelPendingRestart();
        tearDownWebRTC();
    });
}

void WebRTCSessionController::tearDownWebRTC() {
    if (socket_)
        socket_->disconnect(stopCloseCode);
    if (auto client = webRTCClient())
        client->markDisconnected();
    resetWebRTCState();
}

void WebRTCSessionController::resetWebRTCState() {
    if (tryToConnectWebSocket_) {
        tryToConnectWebSocket_->invalidate();
        tryToConnectWebSocket_.reset();
    }
    stopWatchingFrames();
    stopWaitingForOffer();
    {
        std::lock_guard lock(clientMutex_);
        webRTCClient_.reset();
    }
    pendingOffers_.clear();
    answering_ = false;
    heldCandidates_.clear();
    socket_.reset();
    socketIsConnected_ = false;
    if (env_.emptyFrame)
        env_.emptyFrame();
}

void WebRTCSessionController::killWebRTC() {
    // Marked in the main queue's order, so that a restart queued before the kill does not undo it and one
    // queued after it does. A force start runs at once: one made after this kill was asked (the menu's
    // switch off and on in quick succession) is the later word, and the kill is dropped.
    const std::uint64_t forceStartsAsked = forceStarts_.load();
    mainQueue_.async([this, forceStartsAsked] {
        if (forceStarts_.load() != forceStartsAsked)
            return;
        shouldKillStream_ = true;
        // A force start made before it (switched on and off) does not bring the session back either.
        shouldForceStart_ = false;
        sessionWanted_ = false;
        cancelPendingRestart();
        tearDownWebRTC();
    });
}

void WebRTCSessionController::forceStartWebRTC() {
    ++forceStarts_;
    shouldForceStart_ = true;
    sessionWanted_ = true;
    startWebRTC();
}

void WebRTCSessionController::serveReaders() {
    // A session ended by a stop that found no link to report its loss (a stop within the restart delay),
    // or by a loss taken for the kill of a reader gone before, would leave a reader on the placeholder
    // until the application happened to ask again; so would a process started again under its reader
    // after a crash, which nothing has asked yet.
    if (!sessionWanted_ || webRTCClient() || restartDelayTimer_ || !env_.readerReads())
        return;
    post(QStringLiteral("⚠️ a client reads the camera and no session runs: starting one"));
    startWebRTC();
}

void WebRTCSessionController::webRTCClientDidConnect() {
    post(QStringLiteral("✅ WebRTC is connected"));
    if (tryToRestartWebRtcTimer_) {
        tryToRestartWebRtcTimer_->invalidate();
        tryToRestartWebRtcTimer_.reset();
    }
    shouldKillStream_ = false;
    shouldForceStart_ = false;
    watchFrames();
}

void WebRTCSessionController::webRTCClientDidDisconnect() {
    post(QStringLiteral("⚠️ did Disconnect WebRTC"));
    stopWatchingFrames();
    // No frozen picture of the user once the link is gone: the camera shows the placeholder until new frames.
    if (env_.emptyFrame)
        env_.emptyFrame();
    if (!shouldKillStream_ || shouldForceStart_)
        startWebRTC();
    shouldKillStream_ = false;
    shouldForceStart_ = false;
}

// Signaling

void WebRTCSessionController::writeOrReport(const QByteArray& json, const QString& sentText,
                                            const QString& notSentText) {
    const bool written = socket_ && socket_->write(QString::fromUtf8(json));
    post(written ? sentText : notSentText);
}

void WebRTCSessionController::sendSignalingCommand(const QString& type) {
    if (!webRtcClientId_)
        return;
    const QByteArray json = SignalingMessageRegister{*webRtcClientId_, type}.encode();
    const QString tail = type.toUpper() + QStringLiteral(" client id: ") + *webRtcClientId_;
    writeOrReport(json, QStringLiteral("🟣 DID SEND command ") + tail,
                  QStringLiteral("⚠️ NOT SENT command ") + tail);
}

void WebRTCSessionController::notifyServerThatWeWantToWatch() {
    sendSignalingCommand(QStringLiteral("register_main"));
    sendSignalingCommand(QStringLiteral("want-to-watch"));
    // The page answers by closing its peer and offering on a new one: the picture pauses until that one
    // comes up, which takes a loaded machine longer than a stall of a live link may last. Taking the link
    // down for it would put the placeholder on the camera and start it all again.
    if (frameWatch_)
        watchFrames();
    if (!isConnected())
        waitForOffer();
}

void WebRTCSessionController::waitForOffer() {
    stopWaitingForOffer();
    offerWait_ = mainQueue_.scheduleTimer(env_.firstFrameLimit, false, [this] {
        // Dropping the timer deletes it later, not while it is calling us.
        offerWait_.reset();
        if (!socketIsConnected_ || isConnected())
            return;
        post(QStringLiteral("⚠️ no offer came for %1 s, asking again")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(env_.firstFrameLimit).count()));
        notifyServerThatWeWantToWatch();
    });
}

void WebRTCSessionController::stopWaitingForOffer() {
    if (offerWait_) {
        offerWait_->invalidate();
        offerWait_.reset();
    }
}

void WebRTCSessionController::outsideWantsToWatch(std::uint64_t merged) {
    // Every want-to-watch makes the page offer anew with a new peer connection: a flood of them would use up
    // the page's connections and keep the look off the camera.
    if (outsideWatch_.admit(merged))
        notifyServerThatWeWantToWatch();
}

void WebRTCSessionController::sendSDP(const SessionDescription& description) {
    SignalingMessage message;
    message.id = webRtcClientId_.value_or(QString());
    message.type = description.type == SdpType::offer    ? QStringLiteral("offer")
                   : description.type == SdpType::answer ? QStringLiteral("answer")
                                                         : QString();
    message.sessionDescription = SDP{description.sdp};
    writeOrReport(message.encode(), QStringLiteral("ℹ️ did sendSDP"),
                  QStringLiteral("⚠️ sendSDP not sent"));
}

void WebRTCSessionController::sendCandidate(const IceCandidate& candidate) {
    // The message cannot carry a candidate without its media description's tag.
    if (!candidate.sdpMid) {
        post(QStringLiteral("⚠️ sendCandidate skipped: no sdpMid"));
        return;
    }
    SignalingMessage message;
    message.type = QStringLiteral("candidate");
    message.candidate = Candidate{candidate.sdp, candidate.sdpMLineIndex, *candidate.sdpMid};
    // One hop to the main queue, like the answer, so that both leave in the order they were made.
    std::weak_ptr<DelegateBridge> alive = bridge_;
    mainQueue_.async([this, alive, message] {
        auto bridge = alive.lock();
        if (!bridge || bridge_ != bridge)
            return;
        if (answering_)
            heldCandidates_.push_back(message);
        else
            writeCandidate(message);
    });
}

void WebRTCSessionController::writeCandidate(const SignalingMessage& candidate) {
    SignalingMessage message = candidate;
    message.id = webRtcClientId_.value_or(QString());
    writeOrReport(message.encode(), QStringLiteral("ℹ️ did sendCandidate"),
                  QStringLiteral("⚠️ sendCandidate not sent"));
}

void WebRTCSessionController::handleWebSocketEvent(const WebSocketEvent& event, WebSocketClient&) {
    using Kind = WebSocketEvent::Kind;
    switch (event.kind) {
    case Kind::connected:
        socketIsConnected_ = true;
        if (tryToRestartWebRtcTimer_) {
            tryToRestartWebRtcTimer_->invalidate();
            tryToRestartWebRtcTimer_.reset();
        }
        notifyServerThatWeWantToWatch();
        post(QStringLiteral("✅ websocket is connected, headers count: ") +
             QString::number(event.headerCount));
        break;
    case Kind::disconnected:
        socketIsConnected_ = false;
        post(QStringLiteral("❌ websocket is disconnected: ") + event.reason + QStringLiteral(" with code: ") +
             QString::number(event.code));
        break;
    case Kind::text:
        handleTextFrame(event.text);
        break;
    case Kind::binary:
        Log::out({QStringLiteral("ℹ️ Received data: ") + QString::number(event.data.size())});
        break;
    case Kind::pong:
        Log::out({QStringLiteral("ℹ️ Received pong: ") + QString::number(event.data.size())});
        break;
    case Kind::ping:
        Log::out({QStringLiteral("ℹ️ Received ping: ") + QString::number(event.data.size())});
        break;
    case Kind::error:
        socketIsConnected_ = false;
        post(QStringLiteral("❌ websocket connection error: ") +
             event.errorDescription.value_or(QStringLiteral("nil")));
        break;
    case Kind::viabilityChanged:
        post(QStringLiteral("ℹ️ websocket viability changed: ") +
             (event.flag ? QStringLiteral("true") : QStringLiteral("false")));
        break;
    case Kind::reconnectSuggested:
        if (event.flag && socket_)
            socket_->connect();
        post(QStringLiteral("⚠️ websocket reconnect suggested: ") +
             (event.flag ? QStringLiteral("true") : QStringLiteral("false")));
        break;
    case Kind::cancelled:
        socketIsConnected_ = false;
        post(QStringLiteral("❌ websocket connection cancelled"));
        break;
    case Kind::peerClosed:
        // A server that closed the connection has closed it: the connect timer must reconnect.
        socketIsConnected_ = false;
        post(QStringLiteral("ℹ️ websocket peer closed"));
        break;
    }
}

void WebRTCSessionController::handleTextFrame(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Only the type and the size are printed: a body may be large, and it is the page's, not ours.
    if (bytes.size() > maxSignalingMessageBytes) {
        Log::out({QStringLiteral("Received text: %1 bytes, refused").arg(bytes.size())});
        post(QStringLiteral("❌ websocket message refused: %1 bytes, more than %2")
                 .arg(bytes.size())
                 .arg(maxSignalingMessageBytes));
        return;
    }
    SignalingMessage::Decoded decoded = SignalingMessage::decode(bytes);
    if (decoded.message) {
        // A message that lacks the member its type needs is as malformed as one that does not parse.
        const QString& type = decoded.message->type;
        if ((type == QLatin1String("offer") || type == QLatin1String("answer")) &&
            !decoded.message->sessionDescription)
            decoded = {std::nullopt, QStringLiteral("%1 without sessionDescription").arg(type)};
        else if (type == QLatin1String("candidate") && !decoded.message->candidate)
            decoded = {std::nullopt, QStringLiteral("candidate without candidate")};
    }
    if (!decoded.message) {
        Log::out({QStringLiteral("Received text: %1 bytes").arg(bytes.size())});
        post(QStringLiteral("❌ websocket text error: ") + decoded.error);
        return;
    }
    const SignalingMessage& message = *decoded.message;
    const QString type = printableType(message.type);
    Log::out({QStringLiteral("Received text: %1, %2 bytes").arg(type).arg(bytes.size())});
    // "id" is read but not compared: the relay routes by registration, and a peer may send another id or
    // none.
    auto client = webRTCClient();
    if (message.type == QLatin1String("offer")) {
        stopWaitingForOffer();
        if (client) {
            pendingOffers_.push_back(message.sessionDescription->sdp);
            answerNextOffer();
        }
    } else if (message.type == QLatin1String("answer")) {
        if (auto connection = client ? client->peerConnection() : nullptr)
            connection->setRemoteDescription(
                SessionDescription{SdpType::answer, message.sessionDescription->sdp},
                [](std::optional<QString> error) {
                    if (error)
                        Log::out({QStringLiteral("setRemoteDescription error: ") + *error});
                });
    } else if (message.type == QLatin1String("candidate")) {
        if (auto connection = client ? client->peerConnection() : nullptr)
            connection->addIceCandidate(IceCandidate{message.candidate->sdp, message.candidate->sdpMLineIndex,
                                                     message.candidate->sdpMid});
    }
    armWatchdogIfNeeded();
    post(QStringLiteral("ℹ️ websocket received ") + type);
}

void WebRTCSessionController::answerNextOffer() {
    auto client = webRTCClient();
    if (answering_ || pendingOffers_.empty() || !client)
        return;
    const QString sdp = pendingOffers_.front();
    pendingOffers_.pop_front();
    answering_ = true;
    answerStartedAt_ = mainQueue_.now();
    std::weak_ptr<WebRTCClient> weakClient = client;
    std::weak_ptr<DelegateBridge> alive = bridge_;
    // Both run on the stack's thread; whatever belongs to a client that was replaced meanwhile is dropped.
    auto onMainFor = [this, weakClient, alive](std::function<void()> work) {
        mainQueue_.async([this, weakClient, alive, work = std::move(work)] {
            auto current = weakClient.lock();
            if (!alive.lock() || !current || current != webRTCClient())
                return;
            work();
        });
    };
    client->handleRemoteOffer(
        SessionDescription{SdpType::offer, sdp},
        [this, onMainFor](const SessionDescription& answer) {
            onMainFor([this, answer] {
                sendSDP(answer);
                finishAnswering(true);
            });
        },
        [this, onMainFor] { onMainFor([this] { finishAnswering(false); }); });
}

void WebRTCSessionController::finishAnswering(bool answered) {
    answering_ = false;
    // The page's side is given the whole limit from the moment it has our answer.
    if (answered && !isConnected())
        armWatchdog(negotiationLimit_);
    outsideWatch_.finished();
    std::vector<SignalingMessage> held;
    held.swap(heldCandidates_);
    // Candidates of a description that was never answered mean nothing to the page.
    if (answered)
        for (const SignalingMessage& candidate : held)
            writeCandidate(candidate);
    answerNextOffer();
}

void WebRTCSessionController::armWatchdogIfNeeded() {
    // A message that arrives once the link is up is no sign of a failed negotiation.
    if (tryToRestartWebRtcTimer_ || isConnected())
        return;
    armWatchdog(negotiationLimit_);
}

void WebRTCSessionController::armWatchdog(std::chrono::milliseconds limit) {
    if (tryToRestartWebRtcTimer_)
        tryToRestartWebRtcTimer_->invalidate();
    // Dropping a timer deletes it later, not while it is calling us.
    tryToRestartWebRtcTimer_ = mainQueue_.scheduleTimer(limit, false, [this] {
        if (isConnected())
            return;
        // Our own answer, still being made, is no failure of the link: a loaded machine makes it slowly, and
        // a new attempt would only make it again. It is waited for up to the bound.
        const auto answeringFor =
            std::chrono::duration_cast<std::chrono::milliseconds>(mainQueue_.now() - answerStartedAt_);
        const std::chrono::milliseconds bound = std::max(env_.negotiationLimit, env_.negotiationLimitBound);
        if (answering_ && answeringFor < bound) {
            armWatchdog(bound - answeringFor);
            return;
        }
        const std::chrono::milliseconds cut = negotiationLimit_;
        negotiationLimit_ = doubledUpTo(negotiationLimit_, env_.negotiationLimit, env_.negotiationLimitBound);
        post(QStringLiteral("❌ no link came within %1 s of signaling; the next attempt is given %2 s")
                 .arg(seconds(cut), seconds(negotiationLimit_)));
        stopWebRTC();
    });
}

void WebRTCSessionController::watchFrames() {
    framesAtLastCheck_ = framesReceived_->load();
    withoutFrames_ = {};
    framesSteadyFor_ = {};
    linkBroughtFrames_ = false;
    if (!frameWatch_)
        frameWatch_ = mainQueue_.scheduleTimer(frameCheckInterval, true, [this] { checkFramesArrive(); });
}

void WebRTCSessionController::stopWatchingFrames() {
    if (frameWatch_) {
        frameWatch_->invalidate();
        frameWatch_.reset();
    }
}

void WebRTCSessionController::framesCame() {
    // The negotiation went through at this load; the stall limit waits until the frames have kept coming.
    negotiationLimit_ = env_.negotiationLimit;
    framesSteadyFor_ += frameCheckInterval;
    if (framesSteadyFor_ >= env_.steadyFramesSpan)
        frameStallLimit_ = env_.frameStallLimit;
}

void WebRTCSessionController::checkFramesArrive() {
    const std::uint64_t frames = framesReceived_->load();
    const bool came = frames != framesAtLastCheck_;
    framesAtLastCheck_ = frames;
    if (came)
        framesCame();
    // While a new peer connection negotiates, the watchdog looks after it.
    if (!isConnected() || came) {
        linkBroughtFrames_ = linkBroughtFrames_ || came;
        withoutFrames_ = {};
        return;
    }
    framesSteadyFor_ = {};
    withoutFrames_ += frameCheckInterval;
    const std::chrono::milliseconds limit = linkBroughtFrames_ ? frameStallLimit_ : env_.firstFrameLimit;
    if (withoutFrames_ < limit)
        return;
    post(QStringLiteral("❌ WebRTC is connected but no frame came for %1 s").arg(seconds(limit)));
    if (linkBroughtFrames_)
        frameStallLimit_ = doubledUpTo(frameStallLimit_, env_.frameStallLimit, env_.frameStallLimitBound);
    stopWatchingFrames();
    // The watchdog's road: down, and started again unless a kill is pending.
    stopWebRTC();
}

} // namespace velmora::extension
