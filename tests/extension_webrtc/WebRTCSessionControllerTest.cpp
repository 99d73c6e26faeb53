#include "extension/WebRTCSessionController.h"

#include "tests/extension_webrtc/SessionFakes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velmora::extension::WebRTCSessionController;
using velmora::extension::WebSocketEvent;
using velmora::platform::webrtc::IceCandidate;
using velmora::platform::webrtc::IceConnectionState;
using velmora::test::FakePeerConnection;
using velmora::test::FakeWebSocket;
using velmora::test::SessionWorld;

namespace {

WebSocketEvent event(WebSocketEvent::Kind kind) {
    WebSocketEvent e;
    e.kind = kind;
    return e;
}

QJsonObject json(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

WebSocketEvent textEvent(const QString& text) {
    WebSocketEvent e = event(WebSocketEvent::Kind::text);
    e.text = text;
    return e;
}

const QString offerJson =
    QStringLiteral(R"({"id":"client-1","type":"offer","sessionDescription":{"sdp":"v=0 offer"}})");
const QString candidateJson = QStringLiteral(
    R"({"id":"client-1","type":"candidate","candidate":{"sdp":"candidate:1 1 udp 1 127.0.0.1 5000 typ host",)"
    R"("sdpMLineIndex":0,"sdpMid":"0"}})");

// An offer from a page peer of its own: its ICE credentials and fingerprint differ from every other's.
QString offerJsonFrom(const QString& peer) {
    const QString sdp = QStringLiteral("v=0\r\na=fingerprint:sha-256 %1\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                                       "a=ice-ufrag:%1\r\na=ice-pwd:%1-pwd\r\n")
                            .arg(peer);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "client-1"},
                                                       {"type", "offer"},
                                                       {"sessionDescription", QJsonObject{{"sdp", sdp}}}})
                                 .toJson(QJsonDocument::Compact));
}

struct Picture final : velmora::platform::webrtc::VideoFrameBuffer {
    int width() const override { return 2; }
    int height() const override { return 2; }
    int bytesPerRow() const override { return 8; }
    const uint8_t* data() const override { return bytes; }
    uint8_t bytes[16] = {};
};

class WebRTCSession : public ::testing::Test {
protected:
    SessionWorld world;
    std::unique_ptr<WebRTCSessionController> session;

    void make() { session = std::make_unique<WebRTCSessionController>(world.environment()); }
    void SetUp() override { make(); }

    FakeWebSocket& socket() { return *static_cast<FakeWebSocket*>(session->socket()); }
    std::shared_ptr<FakeWebSocket::Record> lastSocket() { return world.sockets.back(); }
    std::shared_ptr<FakePeerConnection> lastPeer() { return world.factory->made.back(); }
    // Messages of that type written on the last socket, from that place on.
    int sent(const QString& type, qsizetype from = 0) {
        int n = 0;
        for (const QString& text : lastSocket()->written.mid(from))
            n += json(text)["type"].toString() == type;
        return n;
    }

    void openSocket() {
        // The start asked the socket to connect at once.
        socket().emitEvent(event(WebSocketEvent::Kind::connected));
        world.scheduler.drain();
    }
    void send(const QString& text) {
        socket().emitEvent(textEvent(text));
        world.scheduler.drain();
    }
    void ice(IceConnectionState state) {
        auto client = session->webRTCClient();
        client->didChangeIceConnectionState(*client->peerConnection(), state);
        world.scheduler.drain();
    }
    // Time passes while the page's video comes, a frame every 100 ms.
    void advanceWithFrames(std::chrono::milliseconds duration) {
        const velmora::platform::webrtc::VideoFrame frame{std::make_shared<Picture>(), 0};
        for (auto passed = 0ms; passed < duration; passed += 100ms) {
            if (auto client = session->webRTCClient())
                client->videoRenderer->renderFrame(&frame);
            world.scheduler.advance(100ms);
        }
    }
    // A session whose link is up, its status lines cleared.
    void bringUp() {
        session->forceStartWebRTC();
        openSocket();
        send(offerJson);
        ice(IceConnectionState::connected);
        ASSERT_TRUE(session->isConnected());
        world.takeStatuses();
    }
};

TEST_F(WebRTCSession, ReadsTheClientIdOnceAndReportsIt) {
    EXPECT_EQ(world.takeStatuses(), QStringList{"🟤 webRtcClientId: client-1"});
    world.clientId.reset();
    make();
    EXPECT_EQ(world.takeStatuses(), QStringList{"🟤 webRtcClientId: Not retreived from UserDefaults"});
    EXPECT_FALSE(session->webRtcClientId().has_value());
}

TEST_F(WebRTCSession, RestartPassesItsGateOnlyWhenForcedOrAllowedBySharedSetting) {
    struct Row {
        std::optional<bool> setting;
        bool force;
        bool restarts;
    };
    const Row rows[] = {{true, false, true},
                        {false, false, false},
                        {false, true, true},
                        {std::nullopt, false, true},
                        {true, true, true}};
    for (const Row& row : rows) {
        world.startCameraOnLaunch = row.setting;
        make();
        world.takeStatuses();
        session->restartWebRTC(row.force);
        world.scheduler.advance(1999ms);
        EXPECT_EQ(session->webRTCClient() != nullptr, false);
        world.scheduler.advance(1ms);
        const QStringList expected =
            row.restarts
                ? QStringList{"🟡 CameraStreamSource RESTARTING WEBRTC...", "🟡 WEBRTC was launched"}
                : QStringList{};
        EXPECT_EQ(world.takeStatuses(), expected)
            << "setting " << row.setting.value_or(-1) << " force " << row.force;
        EXPECT_EQ(session->webRTCClient() != nullptr, row.restarts);
    }
}

TEST_F(WebRTCSession, ForceStartLaunchesAndConnectsAtOnceThenAgainEachTick) {
    world.takeStatuses();
    session->forceStartWebRTC();
    EXPECT_EQ(world.takeStatuses(), QStringList{"🟡 WEBRTC was launched"});
    ASSERT_NE(session->socket(), nullptr);
    EXPECT_EQ(lastSocket()->connects, 1); // no wait for the timer's first tick
    world.scheduler.advance(999ms);
    EXPECT_EQ(lastSocket()->connects, 1);
    world.scheduler.advance(1ms);
    EXPECT_EQ(lastSocket()->connects, 2);
    world.scheduler.advance(2s); // never connected: asked again every second
    EXPECT_EQ(lastSocket()->connects, 4);
    EXPECT_EQ(session->ipAddress(), world.address);
}

TEST_F(WebRTCSession, ConnectedSocketRegistersAndWantsToWatchThenReports) {
    session->forceStartWebRTC();
    world.takeStatuses();
    openSocket();
    EXPECT_TRUE(session->socketIsConnected());
    EXPECT_EQ(world.takeStatuses(), (QStringList{"🟣 DID SEND command REGISTER_MAIN client id: client-1",
                                                 "🟣 DID SEND command WANT-TO-WATCH client id: client-1",
                                                 "✅ websocket is connected, headers count: 0"}));
    ASSERT_EQ(lastSocket()->written.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lastSocket()->written[0].toUtf8()).object(),
              (QJsonObject{{"id", "client-1"}, {"type", "register_main"}}));
    EXPECT_EQ(QJsonDocument::fromJson(lastSocket()->written[1].toUtf8()).object(),
              (QJsonObject{{"id", "client-1"}, {"type", "want-to-watch"}}));
    // Connected: the timer leaves the socket alone.
    world.scheduler.advance(3s);
    EXPECT_EQ(lastSocket()->connects, 1);
}

// A request to watch can reach a page on its way out (the page reloads) and be answered by no one: with no
// offer the session asks again, on the same socket, until one comes; once one has come it asks no more.
TEST_F(WebRTCSession, ARequestToWatchThatNoOfferAnswersIsMadeAgain) {
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    auto wants = [&] { return sent("want-to-watch"); };
    const velmora::extension::WebRTCSessionEnvironment defaults;
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(defaults.firstFrameLimit).count();
    world.scheduler.advance(defaults.firstFrameLimit - 1s);
    EXPECT_EQ(wants(), 1);
    world.scheduler.advance(1s);
    EXPECT_EQ(world.takeStatuses(),
              (QStringList{QStringLiteral("⚠️ no offer came for %1 s, asking again").arg(limit),
                           "🟣 DID SEND command REGISTER_MAIN client id: client-1",
                           "🟣 DID SEND command WANT-TO-WATCH client id: client-1"}));
    EXPECT_EQ(wants(), 2);
    world.scheduler.advance(defaults.firstFrameLimit);
    EXPECT_EQ(wants(), 3);
    EXPECT_EQ(world.sockets.size(), 1u);
    EXPECT_EQ(session->webRTCClient()->peerConnection(), nullptr);

    send(offerJson);
    EXPECT_FALSE(session->isWaitingForOffer());
    ice(IceConnectionState::connected);
    advanceWithFrames(defaults.firstFrameLimit * 2);
    EXPECT_EQ(wants(), 3);
    // Asked while the link is up, a page that does not answer leaves the link as it is.
    session->notifyServerThatWeWantToWatch();
    EXPECT_FALSE(session->isWaitingForOffer());
    // A socket that closes ends the wait: the start that follows asks on its own.
    session->stopWebRTC();
    world.scheduler.drain();
    EXPECT_FALSE(session->isWaitingForOffer());
}

TEST_F(WebRTCSession, OfferIsAnsweredAndTheLinkComingUpClearsWatchdogAndFlags) {
    session->killWebRTC(); // pending kill while idle
    world.scheduler.drain();
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    send(offerJson);
    EXPECT_TRUE(session->hasWatchdog());
    ASSERT_EQ(world.factory->made.size(), 1u);
    EXPECT_EQ(lastPeer()->remoteDescriptions, QStringList{"v=0 offer"});
    const QJsonObject answer = QJsonDocument::fromJson(lastSocket()->written.last().toUtf8()).object();
    EXPECT_EQ(answer, (QJsonObject{{"id", "client-1"},
                                   {"type", "answer"},
                                   {"sessionDescription", QJsonObject{{"sdp", "answer-1"}}}}));
    EXPECT_EQ(world.takeStatuses(), (QStringList{"ℹ️ websocket received OFFER", "ℹ️ did sendSDP"}));
    ASSERT_EQ(world.factory->configurations.size(), 1u);
    EXPECT_EQ(world.factory->configurations[0].iceServers.at(0).urls,
              std::vector<QString>{"stun:127.0.0.1:19302"});

    ice(IceConnectionState::checking); // link down: nothing
    EXPECT_TRUE(world.takeStatuses().isEmpty());
    ice(IceConnectionState::connected);
    ice(IceConnectionState::completed);
    EXPECT_EQ(world.takeStatuses(), QStringList{"✅ WebRTC is connected"});
    EXPECT_FALSE(session->hasWatchdog());
    EXPECT_FALSE(session->shouldKillStream());
    EXPECT_FALSE(session->shouldForceStart());

    // A renegotiation reuses the peer connection and is answered again.
    send(offerJson);
    EXPECT_EQ(world.factory->made.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(lastSocket()->written.last().toUtf8())
                  .object()["sessionDescription"]
                  .toObject()["sdp"]
                  .toString(),
              "answer-2");
}

TEST_F(WebRTCSession, WatchdogTearsDownASessionWhoseLinkDoesNotComeUp) {
    session->forceStartWebRTC();
    openSocket();
    send(offerJson);
    auto firstSocket = lastSocket();
    world.takeStatuses();
    world.scheduler.advance(1999ms);
    EXPECT_EQ(world.sockets.size(), 1u);
    world.scheduler.advance(1ms);
    EXPECT_EQ(firstSocket->closeCodes, std::vector<int>{1000});
    EXPECT_TRUE(firstSocket->destroyed);
    EXPECT_TRUE(lastPeer()->closed);
    EXPECT_EQ(world.takeStatuses(),
              (QStringList{"❌ no link came within 2 s of signaling; the next attempt is given 4 s",
                           "⚠️ did Disconnect WebRTC", "🟡 WEBRTC was launched"}));
    EXPECT_EQ(world.sockets.size(), 2u);
    // The fired watchdog stays held until the next socket connection clears it.
    EXPECT_TRUE(session->hasWatchdog());
    openSocket();
    EXPECT_FALSE(session->hasWatchdog());
}

// On a loaded machine the answer alone can take longer than the first limit: each attempt the watchdog
// cuts gives the next one twice as long, up to the bound, whatever else ends a session meanwhile (a pick's
// stop); a link that brings frames gives the next negotiation the first limit again.
TEST_F(WebRTCSession, EachNegotiationTheWatchdogCutsGivesTheNextTwiceAsLongUntilALinkBringsFrames) {
    const velmora::extension::WebRTCSessionEnvironment defaults;
    // Signals and waits for the watchdog: no new session before the limit, one at it.
    auto cutAt = [&](std::chrono::milliseconds limit, const char* step) {
        openSocket();
        send(offerJson);
        const size_t sockets = world.sockets.size();
        world.scheduler.advance(limit - 1ms);
        EXPECT_EQ(world.sockets.size(), sockets) << step << ": cut before " << limit.count() << " ms";
        world.scheduler.advance(1ms);
        EXPECT_EQ(world.sockets.size(), sockets + 1) << step << ": no cut at " << limit.count() << " ms";
    };
    session->forceStartWebRTC();
    cutAt(2s, "first");
    cutAt(4s, "second");
    cutAt(8s, "third");
    EXPECT_TRUE(
        world.statuses.contains("❌ no link came within 8 s of signaling; the next attempt is given 16 s"))
        << world.statuses.join('\n').toStdString();
    cutAt(defaults.negotiationLimitBound, "fourth");
    cutAt(defaults.negotiationLimitBound, "fifth, at the bound");
    // A stop ends the session without a cut and without frames: the limit holds.
    session->stopWebRTC();
    world.scheduler.drain();
    cutAt(defaults.negotiationLimitBound, "after a stop");
    EXPECT_EQ(session->negotiationLimit(), defaults.negotiationLimitBound);

    // A link that comes up but brings no frame leaves the limit as it is; its first frame resets it.
    openSocket();
    send(offerJson);
    ice(IceConnectionState::connected);
    world.scheduler.advance(2s);
    EXPECT_EQ(session->negotiationLimit(), defaults.negotiationLimitBound);
    advanceWithFrames(2s);
    EXPECT_EQ(session->negotiationLimit(), defaults.negotiationLimit);
    session->stopWebRTC();
    world.scheduler.drain();
    cutAt(2s, "after a link with frames");
    cutAt(4s, "and the next");
}

// Our own answer, made slowly on a loaded machine, is waited for rather than cut and made again; the page's
// side is given the whole limit from the moment it has the answer, and an answer that never comes is given up
// at the bound.
TEST_F(WebRTCSession, TheWatchdogWaitsForOurOwnAnswerAndGivesThePageItsTimeFromIt) {
    const velmora::extension::WebRTCSessionEnvironment defaults;
    world.factory->deferAnswers = true;
    session->forceStartWebRTC();
    openSocket();
    send(offerJson);
    const size_t sockets = world.sockets.size();
    world.scheduler.advance(defaults.negotiationLimit * 3);
    EXPECT_EQ(world.sockets.size(), sockets) << "cut while our answer was being made";
    lastPeer()->pendingAnswers.at(0)();
    world.scheduler.drain();
    EXPECT_EQ(sent("answer"), 1);
    world.scheduler.advance(defaults.negotiationLimit - 1ms);
    EXPECT_EQ(world.sockets.size(), sockets);
    world.scheduler.advance(1ms);
    EXPECT_EQ(world.sockets.size(), sockets + 1) << "no cut once the page had the answer for the limit";

    openSocket();
    send(offerJson);
    world.scheduler.advance(defaults.negotiationLimitBound - 1ms);
    EXPECT_EQ(world.sockets.size(), sockets + 1);
    world.scheduler.advance(1ms);
    EXPECT_EQ(world.sockets.size(), sockets + 2) << "an answer that never comes is given up at the bound";
}

// A link whose frames pause past the stall limit is cut, and the next link's frames may pause twice as long,
// up to the bound; frames that keep coming for a while give the first limit back. A link that never brought
// a frame is given the first picture's time at every attempt.
TEST_F(WebRTCSession, EachFrameStallTheWatchdogCutsGivesTheNextLinkTwiceAsLongUntilFramesKeepComing) {
    const velmora::extension::WebRTCSessionEnvironment defaults;
    session->forceStartWebRTC();
    // A link up that brings frames for a while and then stops: cut at the limit, not a second earlier.
    auto stallCutAt = [&](std::chrono::milliseconds limit, std::chrono::milliseconds framesFor,
                          const char* step) {
        openSocket();
        send(offerJson);
        ice(IceConnectionState::connected);
        advanceWithFrames(framesFor);
        const size_t sockets = world.sockets.size();
        world.takeStatuses();
        world.scheduler.advance(limit - 1s);
        EXPECT_EQ(world.sockets.size(), sockets) << step << ": cut before " << limit.count() << " ms";
        world.scheduler.advance(2s);
        EXPECT_EQ(world.sockets.size(), sockets + 1) << step << ": no cut at " << limit.count() << " ms";
        EXPECT_TRUE(world.takeStatuses().contains(
            QStringLiteral("❌ WebRTC is connected but no frame came for %1 s").arg(limit.count() / 1000)))
            << step;
    };
    stallCutAt(3s, 2s, "first");
    stallCutAt(6s, 2s, "second");
    stallCutAt(12s, 2s, "third");
    stallCutAt(defaults.frameStallLimitBound, 2s, "at the bound");
    // Frames that kept coming less long than the steady span leave the limit grown.
    stallCutAt(defaults.frameStallLimitBound, defaults.steadyFramesSpan / 2, "after a short run of frames");
    stallCutAt(3s, defaults.steadyFramesSpan + 2s, "after a steady run of frames");
    stallCutAt(6s, 2s, "and the next");

    // A link up without any frame: the first picture's limit, whatever the stall limit is.
    openSocket();
    send(offerJson);
    ice(IceConnectionState::connected);
    const size_t sockets = world.sockets.size();
    world.scheduler.advance(defaults.firstFrameLimit - 1s);
    EXPECT_EQ(world.sockets.size(), sockets);
    world.scheduler.advance(2s);
    EXPECT_EQ(world.sockets.size(), sockets + 1);
    EXPECT_EQ(session->frameStallLimit(), 12s);
}

TEST_F(WebRTCSession, LateMessageOnALiveLinkIsNoFailure) {
    bringUp();
    send(candidateJson);
    EXPECT_FALSE(session->hasWatchdog());
    advanceWithFrames(5s);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(world.sockets.size(), 1u);
}

// The page's peer can go without the transport ever saying so (a reload of the page): a link that is up
// but brings no picture is taken down like one that never came up, and started again.
TEST_F(WebRTCSession, ALinkThatBringsNoFrameForAWhileIsTakenDownAndStartedAgain) {
    for (bool framesCameBefore : {true, false}) {
        make();
        bringUp();
        if (framesCameBefore)
            advanceWithFrames(10s);
        EXPECT_TRUE(world.takeStatuses().isEmpty());
        auto firstSocket = lastSocket();
        auto peer = lastPeer();
        const int emptied = world.slotEmptied;
        // Once pictures came, a pause of a few seconds counts; the first picture of a link is given longer.
        const velmora::extension::WebRTCSessionEnvironment defaults;
        const auto limit = framesCameBefore ? defaults.frameStallLimit : defaults.firstFrameLimit;
        world.scheduler.advance(limit - 1s);
        EXPECT_TRUE(session->isConnected());
        EXPECT_TRUE(world.takeStatuses().isEmpty());
        world.scheduler.advance(2s);
        EXPECT_EQ(world.takeStatuses(),
                  (QStringList{QStringLiteral("❌ WebRTC is connected but no frame came for %1 s")
                                   .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()),
                               "⚠️ did Disconnect WebRTC", "🟡 WEBRTC was launched"}))
            << "frames came before: " << framesCameBefore;
        EXPECT_TRUE(peer->closed);
        EXPECT_EQ(firstSocket->closeCodes, std::vector<int>{1000});
        EXPECT_GT(world.slotEmptied, emptied);
        EXPECT_FALSE(session->hasFrameWatch());
    }
    // A kill pending when the picture stops is honoured: the session stays down.
    make();
    bringUp();
    advanceWithFrames(1s);
    session->setShouldKillStream(true);
    world.scheduler.advance(5s);
    EXPECT_EQ(world.takeStatuses(), (QStringList{"❌ WebRTC is connected but no frame came for 3 s",
                                                 "⚠️ did Disconnect WebRTC"}));
    EXPECT_EQ(session->webRTCClient(), nullptr);
}

// The page closes its peer at a want-to-watch and offers on a new one: the pause until that one comes up
// is given the time of a first picture, not taken down as a stall of a live link.
TEST_F(WebRTCSession, APauseAfterAskingToWatchAgainIsGivenTheTimeOfAFirstPicture) {
    bringUp();
    advanceWithFrames(1s);
    session->outsideWantsToWatch(0);
    world.takeStatuses();
    const velmora::extension::WebRTCSessionEnvironment defaults;
    world.scheduler.advance(defaults.firstFrameLimit - 1s);
    EXPECT_TRUE(session->isConnected());
    EXPECT_TRUE(world.takeStatuses().isEmpty());
    world.scheduler.advance(2s);
    const QStringList statuses = world.takeStatuses();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(),
              QStringLiteral("❌ WebRTC is connected but no frame came for %1 s")
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(defaults.firstFrameLimit).count()));
}

// The page offers on a new connection of its own at every want-to-watch: the session takes it on a new
// peer connection and goes on, without a loss (which would put the placeholder on the camera).
TEST_F(WebRTCSession, AnOfferFromANewPagePeerIsTakenWithoutEndingTheSession) {
    for (bool newPeerComesUp : {true, false}) {
        make();
        world.factory->made.clear();
        session->forceStartWebRTC();
        openSocket();
        send(offerJsonFrom("first"));
        ice(IceConnectionState::connected);
        advanceWithFrames(1s);
        world.takeStatuses();
        auto client = session->webRTCClient();
        const int emptied = world.slotEmptied;

        send(offerJsonFrom("second"));
        ASSERT_EQ(world.factory->made.size(), 2u);
        EXPECT_TRUE(world.factory->made[0]->closed);
        EXPECT_EQ(world.takeStatuses(),
                  (QStringList{"ℹ️ websocket received OFFER", "ℹ️ did sendSDP"}));
        // Negotiating again: the watchdog looks after it, as after any offer.
        EXPECT_TRUE(session->hasWatchdog());
        EXPECT_EQ(session->webRTCClient(), client);
        EXPECT_EQ(world.slotEmptied, emptied);
        if (newPeerComesUp) {
            world.scheduler.advance(1s);
            ice(IceConnectionState::connected);
            advanceWithFrames(10s);
            EXPECT_EQ(world.takeStatuses(), QStringList{"✅ WebRTC is connected"});
            EXPECT_EQ(session->webRTCClient(), client);
            EXPECT_FALSE(session->hasWatchdog());
        } else {
            world.scheduler.advance(2s);
            EXPECT_EQ(world.takeStatuses(),
                      (QStringList{"❌ no link came within 2 s of signaling; the next attempt is given 4 s",
                                   "⚠️ did Disconnect WebRTC", "🟡 WEBRTC was launched"}));
            EXPECT_NE(session->webRTCClient(), client);
        }
    }
}

TEST_F(WebRTCSession, LostLinkClosesThePeerEmptiesTheSlotAndStartsAgain) {
    for (IceConnectionState state : {IceConnectionState::checking, IceConnectionState::disconnected,
                                     IceConnectionState::failed, IceConnectionState::closed}) {
        make();
        bringUp();
        auto peer = lastPeer();
        const int emptied = world.slotEmptied;
        ice(state);
        EXPECT_TRUE(peer->closed);
        EXPECT_GT(world.slotEmptied, emptied);
        EXPECT_EQ(world.takeStatuses(),
                  (QStringList{"⚠️ did Disconnect WebRTC", "🟡 WEBRTC was launched"}));
        EXPECT_FALSE(session->isConnected());
    }
}

TEST_F(WebRTCSession, KillHoldsForExactlyOneLossOfTheLink) {
    bringUp();
    auto firstSocket = lastSocket();
    session->killWebRTC();
    world.scheduler.advance(5s);
    EXPECT_EQ(world.takeStatuses(), QStringList{"⚠️ did Disconnect WebRTC"});
    EXPECT_EQ(firstSocket->closeCodes, std::vector<int>{1000});
    EXPECT_EQ(session->webRTCClient(), nullptr);
    EXPECT_EQ(world.sockets.size(), 1u);

    // A stop while idle has no client to report a disconnect: nothing starts, only the slot is emptied.
    const int emptied = world.slotEmptied;
    session->stopWebRTC();
    world.scheduler.advance(5s);
    EXPECT_TRUE(world.takeStatuses().isEmpty());
    EXPECT_GT(world.slotEmptied, emptied);

    // The kill is used up: a later session is restarted at its next loss.
    bringUp();
    ice(IceConnectionState::disconnected);
    EXPECT_EQ(world.takeStatuses(),
              (QStringList{"⚠️ did Disconnect WebRTC", "🟡 WEBRTC was launched"}));
}

TEST_F(WebRTCSession, ForceStartWinsOverAPendingKill) {
    session->killWebRTC();
    world.scheduler.drain();
    EXPECT_TRUE(session->shouldKillStream());
    session->forceStartWebRTC();
    EXPECT_NE(session->webRTCClient(), nullptr);
    EXPECT_TRUE(session->shouldForceStart());
    // Lost before it ever connected: the force start still restarts it.
    session->stopWebRTC();
    world.scheduler.drain();
    EXPECT_NE(session->webRTCClient(), nullptr);
    EXPECT_FALSE(session->shouldKillStream());
    EXPECT_FALSE(session->shouldForceStart());
}

// The menu's switch, flipped twice before the main queue runs: the kill is queued, the force start runs at
// once. Whichever came last decides: a session that runs and that the reader watch looks after, or none.
TEST_F(WebRTCSession, TheSwitchFlippedTwiceInQuickSuccessionEndsAsItsLastFlip) {
    struct Case {
        const char* name;
        bool liveBefore;
        std::vector<const char*> flips;
        bool runs;
    };
    for (const Case& row :
         {Case{"off and on, live", true, {"off", "on"}, true},
          Case{"off and on, idle", false, {"off", "on"}, true},
          Case{"on and off", false, {"on", "off"}, false},
          Case{"on, off and on", false, {"on", "off", "on"}, true}, Case{"off", true, {"off"}, false}}) {
        world.readerReads = true;
        make();
        if (row.liveBefore)
            bringUp();
        for (const char* flip : row.flips)
            QLatin1String(flip) == QLatin1String("on") ? session->forceStartWebRTC() : session->killWebRTC();
        world.scheduler.drain();
        EXPECT_EQ(session->webRTCClient() != nullptr, row.runs) << row.name;
        EXPECT_EQ(session->sessionWanted(), row.runs) << row.name;
        if (row.liveBefore && row.runs) {
            EXPECT_TRUE(session->isConnected()) << row.name << ": the live link was kept";
        }
        // A client reads all along: the switch off leaves no session for the reader watch to start.
        world.scheduler.advance(WebRTCSessionController::readerCheckInterval * 2);
        EXPECT_EQ(session->webRTCClient() != nullptr, row.runs) << row.name;
    }
}

// The delayed start of a restart leaves the session the teardown's loss started alone, up or still
// negotiating: starting another would make the page offer again, one more negotiation before the look.
TEST_F(WebRTCSession, RestartOfALiveSessionStartsAtOnceAndOnlyOnce) {
    for (bool upAgain : {true, false}) {
        make();
        bringUp();
        session->restartWebRTC(false);
        world.scheduler.drain();
        EXPECT_EQ(world.takeStatuses(),
                  (QStringList{"🟡 CameraStreamSource RESTARTING WEBRTC...", "⚠️ did Disconnect WebRTC",
                               "🟡 WEBRTC was launched"}));
        EXPECT_TRUE(session->hasPendingRestart());
        if (upAgain) {
            openSocket();
            send(offerJson);
            ice(IceConnectionState::connected);
            world.takeStatuses();
        }
        const auto client = session->webRTCClient();
        const size_t sockets = world.sockets.size();
        world.scheduler.advance(2s);
        EXPECT_EQ(world.takeStatuses().filter("WEBRTC").last(),
                  "❇️ WEBRTC already running, START SKIPPED");
        EXPECT_EQ(session->webRTCClient(), client);
        EXPECT_EQ(world.sockets.size(), sockets);
        EXPECT_FALSE(session->hasPendingRestart());
    }
    // A restart that found no session (the extension started again after a crash) starts one after the delay.
    make();
    session->restartWebRTC(false);
    world.scheduler.advance(2s - 1ms);
    EXPECT_EQ(session->webRTCClient(), nullptr);
    world.scheduler.advance(1ms);
    EXPECT_NE(session->webRTCClient(), nullptr);
    EXPECT_EQ(world.takeStatuses().filter("WEBRTC").last(), "🟡 WEBRTC was launched");
}

TEST_F(WebRTCSession, StopOrKillWithinTheRestartDelayCancelsTheDelayedStart) {
    for (bool kill : {false, true}) {
        make();
        session->restartWebRTC(true);
        world.scheduler.advance(1s);
        kill ? session->killWebRTC() : session->stopWebRTC();
        world.scheduler.advance(5s);
        EXPECT_FALSE(session->hasPendingRestart());
        EXPECT_EQ(session->webRTCClient(), nullptr) << (kill ? "kill" : "stop");
    }
}

// Short readers probing the camera: one that leaves within the restart delay kills a session that never
// started. That kill was the gone reader's; the next reader's session, ended by its watchdog when its
// first answer is lost, is started again. A kill that comes after the restart still ends it.
TEST_F(WebRTCSession, AKillOfAReaderGoneBeforeItsSessionStartedDoesNotEndTheNextReadersSession) {
    struct Case {
        const char* name;
        bool killAfterRestart;
    };
    for (const Case row : {Case{"kill, then the next reader's restart", false},
                           Case{"restart, then the reader's kill", true}}) {
        make();
        session->restartWebRTC(true);
        world.scheduler.advance(1s);
        session->killWebRTC();
        world.scheduler.advance(5s);
        ASSERT_EQ(session->webRTCClient(), nullptr) << row.name;

        const size_t sockets = world.sockets.size();
        session->restartWebRTC(true);
        if (row.killAfterRestart)
            session->killWebRTC();
        world.scheduler.advance(2s);
        if (row.killAfterRestart) {
            world.scheduler.advance(30s);
            EXPECT_EQ(session->webRTCClient(), nullptr) << row.name;
            EXPECT_EQ(world.sockets.size(), sockets) << row.name;
            continue;
        }
        ASSERT_NE(session->webRTCClient(), nullptr) << row.name;
        openSocket();
        send(offerJson);
        world.takeStatuses();
        // The answer never reaches the page: no link comes up, and the watchdog ends the session.
        world.scheduler.advance(velmora::extension::WebRTCSessionEnvironment{}.negotiationLimit + 1s);
        EXPECT_EQ(world.takeStatuses(),
                  (QStringList{"❌ no link came within 2 s of signaling; the next attempt is given 4 s",
                               "⚠️ did Disconnect WebRTC", "🟡 WEBRTC was launched"}))
            << row.name;
        EXPECT_NE(session->webRTCClient(), nullptr) << row.name;
        EXPECT_EQ(world.sockets.size(), sockets + 2) << row.name;
    }
}

// While a client reads the camera, a session that was asked for and then ended with no link to report the
// loss (a stop within the restart delay) is started again, and so is one never asked for (the extension
// started again under its reader after a crash); a kill or no reader leave it down.
TEST_F(WebRTCSession, AReaderIsServedByANewSessionWhenOneAskedForIsGone) {
    struct Case {
        const char* name;
        bool reads;
        bool askedFor;
        bool killed;
        bool startsAgain;
    };
    const QString starting =
        QStringLiteral("⚠️ a client reads the camera and no session runs: starting one");
    for (const Case row :
         {Case{"stop within the restart delay", true, true, false, true},
          Case{"killed", true, true, true, false}, Case{"no reader", false, true, false, false},
          Case{"never asked for", true, false, false, true}}) {
        world.readerReads = row.reads;
        world.sockets.clear();
        make();
        if (row.askedFor) {
            session->restartWebRTC(false);
            world.scheduler.advance(WebRTCSessionController::readerCheckInterval / 2);
            row.killed ? session->killWebRTC() : session->stopWebRTC();
        }
        world.scheduler.drain();
        ASSERT_EQ(session->webRTCClient(), nullptr) << row.name;
        world.takeStatuses();
        world.scheduler.advance(WebRTCSessionController::readerCheckInterval);
        EXPECT_EQ(session->webRTCClient() != nullptr, row.startsAgain) << row.name;
        EXPECT_EQ(world.takeStatuses(),
                  (row.startsAgain ? QStringList{starting, "🟡 WEBRTC was launched"} : QStringList{}))
            << row.name;
        if (!row.startsAgain)
            continue;
        // Once it runs, the watch leaves it to its own watchdogs.
        openSocket();
        world.takeStatuses();
        world.scheduler.advance(WebRTCSessionController::readerCheckInterval * 2);
        EXPECT_FALSE(world.takeStatuses().contains(starting));
        EXPECT_EQ(world.sockets.size(), 1u);
    }
}

TEST_F(WebRTCSession, TwoStartsLeaveOneConnectTimerAndOneLiveSocket) {
    session->startWebRTC();
    world.scheduler.advance(500ms);
    session->startWebRTC();
    EXPECT_EQ(world.scheduler.liveTimers(WebRTCSessionController::connectTimerPeriod), 1);
    EXPECT_TRUE(world.sockets[0]->destroyed);
    EXPECT_EQ(world.sockets[1]->connects, 1);
    world.scheduler.advance(1s);
    EXPECT_EQ(world.sockets[0]->connects, 1); // its one attempt at its own start, none after
    EXPECT_EQ(world.sockets[1]->connects, 2);
}

TEST_F(WebRTCSession, SocketLossOfAnyKindIsReconnectedOnTheNextTick) {
    using Kind = WebSocketEvent::Kind;
    struct Row {
        Kind kind;
        QString status;
    };
    WebSocketEvent closed = event(Kind::disconnected);
    const Row rows[] = {{Kind::disconnected, "❌ websocket is disconnected:  with code: 0"},
                        {Kind::error, "❌ websocket connection error: nil"},
                        {Kind::cancelled, "❌ websocket connection cancelled"},
                        {Kind::peerClosed, "ℹ️ websocket peer closed"}};
    for (const Row& row : rows) {
        make();
        session->forceStartWebRTC();
        openSocket();
        world.takeStatuses();
        socket().emitEvent(event(row.kind));
        EXPECT_EQ(world.takeStatuses(), QStringList{row.status});
        EXPECT_FALSE(session->socketIsConnected());
        world.scheduler.advance(1s);
        EXPECT_EQ(lastSocket()->connects, 2);
    }
}

TEST_F(WebRTCSession, ReconnectSuggestionConnectsOnlyWhenTrue) {
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    for (bool flag : {false, true}) {
        WebSocketEvent e = event(WebSocketEvent::Kind::reconnectSuggested);
        e.flag = flag;
        socket().emitEvent(e);
    }
    EXPECT_EQ(lastSocket()->connects, 2);
    EXPECT_EQ(world.takeStatuses(), (QStringList{"⚠️ websocket reconnect suggested: false",
                                                 "⚠️ websocket reconnect suggested: true"}));
}

TEST_F(WebRTCSession, MessagesAreReportedSentOnlyWhenWritten) {
    world.takeStatuses();
    session->notifyServerThatWeWantToWatch(); // no socket at all
    session->forceStartWebRTC();              // socket not yet open
    session->notifyServerThatWeWantToWatch();
    session->sendCandidate(IceCandidate{"candidate:1", 0, QString("0")});
    session->sendCandidate(IceCandidate{"candidate:2", 0, std::nullopt});
    world.scheduler.drain();
    EXPECT_EQ(
        world.takeStatuses(),
        (QStringList{"⚠️ NOT SENT command REGISTER_MAIN client id: client-1",
                     "⚠️ NOT SENT command WANT-TO-WATCH client id: client-1", "🟡 WEBRTC was launched",
                     "⚠️ NOT SENT command REGISTER_MAIN client id: client-1",
                     "⚠️ NOT SENT command WANT-TO-WATCH client id: client-1",
                     "⚠️ sendCandidate skipped: no sdpMid", "⚠️ sendCandidate not sent"}));

    // Without a client id nothing registers; answers and candidates carry an empty id.
    world.clientId.reset();
    make();
    session->forceStartWebRTC();
    openSocket();
    session->sendCandidate(IceCandidate{"candidate:1", 3, QString("1")});
    world.scheduler.drain();
    ASSERT_EQ(lastSocket()->written.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lastSocket()->written[0].toUtf8()).object(),
              (QJsonObject{{"id", ""},
                           {"type", "candidate"},
                           {"candidate",
                            QJsonObject{{"sdp", "candidate:1"}, {"sdpMLineIndex", 3}, {"sdpMid", "1"}}}}));
}

TEST_F(WebRTCSession, MalformedMessagesAreReportedAndNeverActedOn) {
    const QString rows[] = {
        "not json",
        R"(["offer"])",
        R"({"type":"offer","sessionDescription":{"sdp":"v=0"}})",
        R"({"id":7,"type":"offer","sessionDescription":{"sdp":"v=0"}})",
        R"({"id":"a","type":null})",
        R"({"id":"a","type":"offer"})",
        R"({"id":"a","type":"offer","sessionDescription":{"sdp":5}})",
        R"({"id":"a","type":"candidate"})",
        R"({"id":"a","type":"candidate","candidate":{"sdp":"c","sdpMLineIndex":2147483648,"sdpMid":"0"}})",
        R"({"id":"a","type":"candidate","candidate":{"sdp":"c","sdpMLineIndex":0.5,"sdpMid":"0"}})",
        R"({"id":"a","type":"candidate","candidate":{"sdp":"c","sdpMLineIndex":0}})",
    };
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    for (const QString& text : rows) {
        send(text);
        const QStringList statuses = world.takeStatuses();
        ASSERT_EQ(statuses.size(), 1) << text.toStdString();
        EXPECT_TRUE(statuses[0].startsWith("❌ websocket text error: ")) << text.toStdString();
    }
    EXPECT_FALSE(session->hasWatchdog());
    EXPECT_TRUE(world.factory->made.empty());
}

TEST_F(WebRTCSession, OtherMessagesAreReportedAndCountForTheWatchdog) {
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    send(candidateJson); // before the offer: dropped
    send(R"({"id":"client-1","type":"hello","extra":[1,2],"candidate":null})");
    EXPECT_EQ(world.takeStatuses(),
              (QStringList{"ℹ️ websocket received CANDIDATE", "ℹ️ websocket received HELLO"}));
    EXPECT_TRUE(session->hasWatchdog());
    send(offerJson);
    send(candidateJson);
    ASSERT_EQ(lastPeer()->candidates.size(), 1u);
    EXPECT_EQ(lastPeer()->candidates[0].sdpMid, QString("0"));
}

TEST_F(WebRTCSession, AnswerOfAReplacedClientIsNotSent) {
    world.factory->deferAnswers = true;
    session->forceStartWebRTC();
    openSocket();
    send(offerJson);
    auto peer = lastPeer();
    ASSERT_EQ(peer->pendingAnswers.size(), 1u);
    session->startWebRTC(); // replaces client and socket before the stack answers
    openSocket();
    world.takeStatuses();
    const auto written = lastSocket()->written.size();
    peer->pendingAnswers[0]();
    world.scheduler.drain();
    EXPECT_EQ(lastSocket()->written.size(), written);
    EXPECT_TRUE(world.takeStatuses().isEmpty());
}

TEST_F(WebRTCSession, AnIdentifierWrittenAfterStartUpIsReadWhenASessionStarts) {
    // The extension ran before the application's first run had made the identifier.
    world.clientId.reset();
    make();
    world.clientId = QStringLiteral("client-late");
    world.takeStatuses();
    session->forceStartWebRTC();
    EXPECT_EQ(world.takeStatuses(),
              (QStringList{"🟤 webRtcClientId: client-late", "🟡 WEBRTC was launched"}));
    openSocket();
    ASSERT_EQ(lastSocket()->written.size(), 2);
    EXPECT_EQ(json(lastSocket()->written[0]),
              (QJsonObject{{"id", "client-late"}, {"type", "register_main"}}));
    // Once held, it stays for the life of the process.
    world.clientId = QStringLiteral("client-other");
    session->startWebRTC();
    EXPECT_EQ(session->webRtcClientId(), QString("client-late"));
}

// The relay routes by registration: a peer may send another id, or an empty one, and is answered all the
// same.
TEST_F(WebRTCSession, MessagesWithAnotherOrNoClientIdAreHandledLikeAnyOther) {
    for (const QString id : {"client-2", ""}) {
        make();
        session->forceStartWebRTC();
        openSocket();
        world.takeStatuses();
        QString offer = offerJson, candidate = candidateJson;
        send(offer.replace("client-1", id));
        send(candidate.replace("client-1", id));
        EXPECT_EQ(world.takeStatuses(), (QStringList{"ℹ️ websocket received OFFER", "ℹ️ did sendSDP",
                                                     "ℹ️ websocket received CANDIDATE"}))
            << id.toStdString();
        ASSERT_FALSE(world.factory->made.empty());
        EXPECT_EQ(lastPeer()->remoteDescriptions, QStringList{"v=0 offer"});
        EXPECT_EQ(lastPeer()->candidates.size(), 1u);
        const QJsonObject answer = json(lastSocket()->written.last());
        EXPECT_EQ(answer["type"].toString(), "answer");
        EXPECT_EQ(answer["id"].toString(), "client-1") << "we answer under our own id";
        EXPECT_TRUE(session->hasWatchdog());
    }
}

// Anyone on the session bus may ask to watch; each want-to-watch makes the page offer on a new connection.
TEST_F(WebRTCSession, AFloodOfOutsideWantToWatchStartsOneAtATimeAndAtMostOnePerInterval) {
    bringUp();
    const qsizetype before = lastSocket()->written.size();
    auto wantsSent = [&] { return sent("want-to-watch", before); };
    for (int i = 0; i < 1000; ++i)
        session->outsideWantsToWatch(i == 500 ? 40 : 0);
    world.scheduler.drain();
    EXPECT_EQ(wantsSent(), 1);
    EXPECT_EQ(session->outsideGate().droppedTotal(), 999u + 40u);

    // The interval alone does not let the next through while the start is in flight...
    advanceWithFrames(WebRTCSessionController::outsideInterval);
    session->outsideWantsToWatch(0);
    EXPECT_EQ(wantsSent(), 1);
    // ...the page's offer answered ends it.
    send(offerJson);
    session->outsideWantsToWatch(0);
    EXPECT_EQ(wantsSent(), 2);
    session->outsideWantsToWatch(0);
    EXPECT_EQ(wantsSent(), 2);

    // A start that never gets its offer holds the gate for a limited time only.
    advanceWithFrames(WebRTCSessionController::outsideStartLimit);
    session->outsideWantsToWatch(0);
    EXPECT_EQ(wantsSent(), 3);
}

// The type is the page's text: a long one is printed and posted cut, with its size.
TEST_F(WebRTCSession, AReceivedTypeIsPrintedCutToAShortLength) {
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    const QString longType = QString("x").repeated(100000);
    testing::internal::CaptureStdout();
    send(QString(R"({"id":"client-1","type":"%1"})").arg(longType));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_LT(printed.size(), 200u) << printed.substr(0, 300);
    EXPECT_NE(printed.find("XXXXXXXX"), std::string::npos) << printed;
    EXPECT_NE(printed.find(std::to_string(longType.size() + 27) + " bytes"), std::string::npos) << printed;
    const QStringList statuses = world.takeStatuses();
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].startsWith("ℹ️ websocket received XXXX"));
    EXPECT_LT(statuses[0].size(), 100);
}

// The stack answers and makes candidates on its own thread; the page refuses candidates that reach it
// before the answer.
TEST_F(WebRTCSession, CandidatesFollowTheAnswerInTheOrderTheyWereMade) {
    for (bool slowAnswer : {false, true}) {
        make();
        world.factory->deferAnswers = slowAnswer;
        session->forceStartWebRTC();
        openSocket();
        const qsizetype before = lastSocket()->written.size();
        socket().emitEvent(textEvent(offerJson));
        auto client = session->webRTCClient();
        for (int i = 1; i <= 3; ++i)
            client->didGenerateIceCandidate(*lastPeer(),
                                            IceCandidate{QString("candidate:%1").arg(i), 0, "0"});
        world.scheduler.drain();
        if (slowAnswer) {
            EXPECT_EQ(lastSocket()->written.size(), before) << "nothing before the answer";
            lastPeer()->pendingAnswers.at(0)();
            world.scheduler.drain();
        }
        QStringList sent;
        for (const QString& text : lastSocket()->written.mid(before)) {
            const QJsonObject message = json(text);
            sent << (message["type"].toString() == "answer"
                         ? "answer"
                         : message["candidate"].toObject()["sdp"].toString());
        }
        EXPECT_EQ(sent, (QStringList{"answer", "candidate:1", "candidate:2", "candidate:3"}))
            << (slowAnswer ? "slow answer" : "quick answer");
    }
}

TEST_F(WebRTCSession, AnOfferArrivingWhileOneIsAnsweredWaitsItsTurn) {
    world.factory->deferAnswers = true;
    session->forceStartWebRTC();
    openSocket();
    QString second = offerJson;
    send(offerJson);
    send(second.replace("v=0 offer", "v=0 second"));
    auto peer = lastPeer();
    EXPECT_EQ(peer->remoteDescriptions, QStringList{"v=0 offer"});
    peer->pendingAnswers.at(0)();
    world.scheduler.drain();
    EXPECT_EQ(peer->remoteDescriptions, (QStringList{"v=0 offer", "v=0 second"}));
    ASSERT_EQ(peer->pendingAnswers.size(), 2u);
    peer->pendingAnswers.at(1)();
    world.scheduler.drain();
    QStringList answers;
    for (const QString& text : lastSocket()->written)
        if (json(text)["type"].toString() == "answer")
            answers << json(text)["sessionDescription"].toObject()["sdp"].toString();
    EXPECT_EQ(answers, (QStringList{"late-1", "late-2"}));
}

TEST_F(WebRTCSession, OversizedMessagesAreRefusedAndNoBodyIsPrinted) {
    session->forceStartWebRTC();
    openSocket();
    world.takeStatuses();
    QString big = offerJson;
    big.replace("v=0 offer", "v=0 " + QString("private-body ").repeated(30000));
    QString small = offerJson;
    small.replace("v=0 offer", "v=0 private-body");
    testing::internal::CaptureStdout();
    send(big);
    send(small);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(world.takeStatuses(),
              (QStringList{
                  QString("❌ websocket message refused: %1 bytes, more than 262144").arg(big.toUtf8().size()),
                  "ℹ️ websocket received OFFER", "ℹ️ did sendSDP"}));
    EXPECT_EQ(world.factory->made.size(), 1u);
    EXPECT_EQ(lastPeer()->remoteDescriptions, QStringList{"v=0 private-body"});
    EXPECT_EQ(printed.find("private-body"), std::string::npos) << printed;
    EXPECT_NE(printed.find(QString("OFFER, %1 bytes").arg(small.toUtf8().size()).toStdString()),
              std::string::npos)
        << printed;
}

// The bound is 256 KiB of text: a message of exactly that size is taken, one byte more is refused.
TEST_F(WebRTCSession, TheSizeBoundTakesExactlyTheLimitAndRefusesOneByteMore) {
    struct Row {
        const char* name;
        qsizetype bytes;
        bool taken;
    };
    const Row rows[] = {{"exactly the limit", 262144, true}, {"one byte over", 262145, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        session->forceStartWebRTC();
        openSocket();
        world.takeStatuses();
        const auto madeBefore = world.factory->made.size();
        QString message = offerJson;
        const qsizetype padding = row.bytes - offerJson.toUtf8().size() + QStringLiteral("offer").size();
        message.replace("v=0 offer", "v=0 " + QString(padding, QChar('a')));
        ASSERT_EQ(message.toUtf8().size(), row.bytes);
        send(message);
        const QStringList statuses = world.takeStatuses();
        if (row.taken) {
            EXPECT_TRUE(statuses.contains("ℹ️ websocket received OFFER"))
                << statuses.join('\n').toStdString();
            EXPECT_EQ(world.factory->made.size(), madeBefore + 1);
        } else {
            EXPECT_EQ(statuses,
                      QStringList{
                          QString("❌ websocket message refused: %1 bytes, more than 262144").arg(row.bytes)});
            EXPECT_EQ(world.factory->made.size(), madeBefore);
        }
    }
}

} // namespace
