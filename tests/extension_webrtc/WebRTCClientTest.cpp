/*
 * Exercises the WebRTC client without a network. A fake factory keeps the peer connections it
 * makes, a fake scheduler holds queued work until it is drained, and a recording delegate notes
 * what the client reports. A test first hands the client an offer, since that is what creates the
 * peer connection, then plays the media stack by calling the client's didChange, didAdd and
 * didGenerate methods with that connection. Connect and disconnect calls are checked after a
 * drain.
 */
#include "extension/WebRTCClient.h"

#include "tests/extension_webrtc/SessionFakes.h"

#include <gtest/gtest.h>

using namespace velmora::platform::webrtc;
using velmora::extension::WebRTCClient;
using velmora::extension::WebRTCClientDelegate;
using velmora::test::FakePeerConnectionFactory;
using velmora::test::FakeScheduler;

namespace {

// Keeps the calls as one ordered list, so a comparison with the expected list also fails on a
// repeated, extra or misplaced call.
struct RecordingDelegate final : WebRTCClientDelegate {
    QStringList calls;
    void webRTCClientDidConnect() override { calls << "connect"; }
    void webRTCClientDidDisconnect() override { calls << "disconnect"; }
    void sendCandidate(const IceCandidate& candidate) override { calls << "candidate " + candidate.sdp; }
};

// Holds renderers weakly, so a track does not keep a renderer alive; a test has to lock an entry
// to see which renderer it is.
struct FakeTrack final : VideoTrack {
    std::vector<std::weak_ptr<VideoRenderer>> renderers;
    QString trackId() const override { return "t"; }
    void addRenderer(std::weak_ptr<VideoRenderer> renderer) override { renderers.push_back(renderer); }
};

struct Picture final : VideoFrameBuffer {
    int width() const override { return 2; }
    int height() const override { return 2; }
    int bytesPerRow() const override { return 8; }
    const uint8_t* data() const override { return bytes; }
    // Two rows of 8 bytes, each row being 2 pixels of 4 bytes: 2 * 8 = 16. Changing the size above
    // means changing this too.
    uint8_t bytes[16] = {};
};

// An offer as a peer makes it: its transport named by its ICE credentials and its DTLS fingerprint.
QString offerFrom(const QString& ufrag, const QString& fingerprint, const QString& version = "1",
                  const QString& pwd = "pwd-of-the-page-peer") {
    // The fingerprint stands before the m= line and the ICE credentials after it, so a comparison
    // of peers has to find values in both the session part and the media part. The version goes
    // only into the o= line, which lets a test vary an offer without changing the peer.
    return QStringLiteral("v=0\r\no=- 42 %1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                          "a=fingerprint:sha-256 %2\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                          "a=ice-ufrag:%3\r\na=ice-pwd:%4\r\na=mid:0\r\n")
        .arg(version, fingerprint, ufrag, pwd);
}

class WebRTCClientTest : public ::testing::Test {
protected:
    FakeScheduler scheduler;
    QStringList statuses;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<FakePeerConnectionFactory> factory = std::make_shared<FakePeerConnectionFactory>();
    // Built from the scheduler, so it has to stay declared below it: members are initialised in
    // the order of declaration.
    std::shared_ptr<WebRTCClient> client = std::make_shared<WebRTCClient>(
        scheduler, [this](const QString& text) { statuses << text; }, QString());

    void SetUp() override {
        client->peerConnectionFactory = factory;
        client->setDelegate(delegate);
    }
    // Makes the client create its peer connection, found afterwards as the last one in the
    // factory's list. The SDP names no credentials or fingerprint, and the answer is thrown away.
    void answerOffer() {
        client->handleRemoteOffer({SdpType::offer, "v=0"}, [](const SessionDescription&) {});
    }
};

TEST_F(WebRTCClientTest, ReportsTheLinkOnlyWhenItChanges) {
    struct Row {
        std::vector<IceConnectionState> states;
        QStringList calls;
    };
    using S = IceConnectionState;
    // In the third row checking adds no call, because the link is already down after disconnected;
    // the second connected is a change again. In the second row completed follows connected and
    // adds nothing either.
    const Row rows[] = {
        {{S::newState, S::checking}, {}},
        {{S::checking, S::connected, S::completed}, {"connect"}},
        {{S::connected, S::disconnected, S::checking, S::connected}, {"connect", "disconnect", "connect"}},
        {{S::completed, S::failed, S::closed}, {"connect", "disconnect"}},
    };
    for (const Row& row : rows) {
        delegate->calls.clear();
        // A new client for each row, so that no link state carries over from the row before. The
        // factory is shared and its list keeps growing, which is why the row's own connection is
        // the last one.
        client = std::make_shared<WebRTCClient>(scheduler, nullptr, QString());
        client->peerConnectionFactory = factory;
        client->setDelegate(delegate);
        answerOffer();
        // All states go in before the queue is drained. A drain after disconnected would drop the
        // peer connection, and the row's later states would then come from one the client no
        // longer holds.
        for (S state : row.states)
            client->didChangeIceConnectionState(*factory->made.back(), state);
        scheduler.drain();
        EXPECT_EQ(delegate->calls, row.calls);
    }
}

TEST_F(WebRTCClientTest, LossClosesAndDropsThePeerConnectionAndMarkingDownWorksWithoutOne) {
    client->markDisconnected(); // no peer connection yet
    scheduler.drain();
    // An explicit mark is reported even though the link was never up, unlike the ICE states
    // newState and checking, which report nothing on a link that is down.
    EXPECT_EQ(delegate->calls, QStringList{"disconnect"});

    answerOffer();
    // This shared pointer keeps the fake alive after the client lets go of it, so its closed flag
    // can still be read below.
    auto peer = factory->made.back();
    client->didChangeIceConnectionState(*peer, IceConnectionState::connected);
    client->didChangeIceConnectionState(*peer, IceConnectionState::disconnected);
    EXPECT_FALSE(client->isConnected()); // at once, before the main queue runs
    scheduler.drain();
    EXPECT_TRUE(peer->closed);
    EXPECT_EQ(client->peerConnection(), nullptr);

    // The next offer makes a fresh peer connection.
    answerOffer();
    EXPECT_EQ(factory->made.size(), 2u);
}

TEST_F(WebRTCClientTest, RendererGoesOnTheFirstVideoTrackOfAStream) {
    answerOffer();
    auto peer = factory->made.back();
    auto audioOnly = std::make_shared<MediaStream>();
    // A stream without tracks is still taken as the remote stream; there is just nothing to attach
    // the renderer to.
    client->didAddStream(*peer, audioOnly);
    EXPECT_EQ(client->remoteStream(), audioOnly);

    auto first = std::make_shared<FakeTrack>(), second = std::make_shared<FakeTrack>();
    auto video = std::make_shared<MediaStream>(MediaStream{"s", {first, second}});
    client->didAddStream(*peer, video);
    EXPECT_EQ(client->remoteStream(), video);
    ASSERT_EQ(first->renderers.size(), 1u);
    EXPECT_EQ(first->renderers[0].lock(), client->videoRenderer);
    EXPECT_TRUE(second->renderers.empty());
}

TEST_F(WebRTCClientTest, OnlyBgraPicturesReachTheSlotAndTheyAreNotCopied) {
    std::vector<std::shared_ptr<const VideoFrameBuffer>> stored;
    client->videoRenderer->onFrame = [&](auto buffer) { stored.push_back(buffer); };
    auto picture = std::make_shared<Picture>();
    client->videoRenderer->renderFrame(nullptr);
    VideoFrame planar; // not packed BGRA: no picture
    client->videoRenderer->renderFrame(&planar);
    VideoFrame bgra{picture, 0};
    client->videoRenderer->renderFrame(&bgra);
    // The null frame and the planar one went in first, so a count of one shows that both were
    // dropped. It is an ASSERT because the next line indexes the list.
    ASSERT_EQ(stored.size(), 1u);
    // Equal addresses show that the very same buffer was handed on; equal contents would not rule
    // out a copy.
    EXPECT_EQ(stored[0].get(), picture.get());
}

TEST_F(WebRTCClientTest, LocalCandidatesGoToTheDelegateAfterTheirStatusLine) {
    answerOffer();
    auto peer = factory->made.back();
    client->didGenerateIceCandidate(*peer, IceCandidate{"candidate:1", 0, QString("0")});
    // Checked without a drain: the status line and the delegate call both happen inside
    // didGenerateIceCandidate.
    EXPECT_EQ(statuses, QStringList{"ℹ️ did Generate Candidate"});
    EXPECT_EQ(delegate->calls, QStringList{"candidate candidate:1"});
    client->setDelegate({}); // without a delegate the candidate is dropped, unreported
    client->didGenerateIceCandidate(*peer, IceCandidate{"candidate:2", 0, QString("0")});
    EXPECT_EQ(statuses.size(), 1);
}

TEST(WebRTCClientPeers, AnOfferIsFromTheSamePeerOnlyWithTheSameCredentialsAndFingerprint) {
    struct Row {
        const char* name;
        QString current;
        QString offer;
        bool same;
    };
    const QString a = offerFrom("ufragA", "AA:BB");
    // Most rows change one thing against the first offer, so a failure points at the field that
    // was missed. A value absent on both sides counts as equal, while one present on only one side
    // makes it another peer.
    const Row rows[] = {
        {"the same peer offers again", a, offerFrom("ufragA", "AA:BB", "2"), true},
        {"line ends differ", a, QString(a).replace("\r\n", "\n"), true},
        {"neither names its transport", "v=0", "v=0\r\no=- 1 1 IN IP4 0.0.0.0", true},
        {"a new ICE user name", a, offerFrom("ufragB", "AA:BB"), false},
        {"a new ICE password", a, offerFrom("ufragA", "AA:BB", "1", "other-pwd"), false},
        {"a new fingerprint", a, offerFrom("ufragA", "CC:DD"), false},
        {"credentials where there were none", "v=0", a, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WebRTCClient::samePeer(row.current, row.offer), row.same) << row.name;
}

// The page answers every want-to-watch with a new connection of its own: its offer cannot renegotiate
// ours, whose transport talks to a peer that is gone.
TEST_F(WebRTCClientTest, AnOfferFromANewPeerGetsAPeerConnectionOfItsOwnAndNoLossIsReported) {
    QStringList answers;
    auto offer = [&](const QString& sdp) {
        client->handleRemoteOffer({SdpType::offer, sdp},
                                  [&](const SessionDescription& answer) { answers << answer.sdp; });
    };
    offer(offerFrom("ufragA", "AA:BB"));
    auto first = factory->made.back();
    client->didChangeIceConnectionState(*first, IceConnectionState::connected);
    // Delivers the queued connect now, so that the later comparisons start from exactly one
    // recorded call.
    scheduler.drain();
    ASSERT_TRUE(client->isConnected());

    // The same peer renegotiates the same connection.
    offer(offerFrom("ufragA", "AA:BB", "2"));
    EXPECT_EQ(factory->made.size(), 1u);
    EXPECT_EQ(first->remoteDescriptions.size(), 2);
    EXPECT_TRUE(client->isConnected());

    // A new peer: a new connection answers it, the old one is closed, and the link counts as down until
    // the new one comes up, without a disconnect that would end the session.
    offer(offerFrom("ufragB", "CC:DD"));
    ASSERT_EQ(factory->made.size(), 2u);
    auto second = factory->made.back();
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(second->closed);
    EXPECT_EQ(client->peerConnection(), second);
    EXPECT_EQ(second->remoteDescriptions, QStringList{offerFrom("ufragB", "CC:DD")});
    // One answer for each offer: the first, its renegotiation with version 2, and the new peer's.
    EXPECT_EQ(answers.size(), 3);
    // Read before the drain: replacing the connection puts the link down at once, and the drain
    // that follows shows that no disconnect had been queued.
    EXPECT_FALSE(client->isConnected());
    scheduler.drain();
    EXPECT_EQ(delegate->calls, QStringList{"connect"});

    // A late report of the replaced connection is not about the link; the new one's are.
    client->didChangeIceConnectionState(*first, IceConnectionState::connected);
    client->didChangeIceConnectionState(*second, IceConnectionState::checking);
    scheduler.drain();
    EXPECT_EQ(delegate->calls, QStringList{"connect"});
    client->didChangeIceConnectionState(*second, IceConnectionState::connected);
    scheduler.drain();
    EXPECT_EQ(delegate->calls, (QStringList{"connect", "connect"}));
    // A failure of the current connection would be a loss; coming from the replaced one it must
    // change neither the link state nor the calls.
    client->didChangeIceConnectionState(*first, IceConnectionState::failed);
    scheduler.drain();
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(delegate->calls, (QStringList{"connect", "connect"}));
}

TEST_F(WebRTCClientTest, NoFactoryMeansNoPeerConnectionAndNoAnswer) {
    // SetUp has already installed a factory, so it has to be taken away before the offer arrives.
    client->peerConnectionFactory.reset();
    bool answered = false;
    client->handleRemoteOffer({SdpType::offer, "v=0"}, [&](const SessionDescription&) { answered = true; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(client->peerConnection(), nullptr);
}

} // namespace
