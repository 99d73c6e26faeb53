#include "extension/WebRTCClient.h"

#include "tests/extension_webrtc/SessionFakes.h"

#include <gtest/gtest.h>

using namespace velmora::platform::webrtc;
using velmora::extension::WebRTCClient;
using velmora::extension::WebRTCClientDelegate;
using velmora::test::FakePeerConnectionFactory;
using velmora::test::FakeScheduler;

namespace {

struct RecordingDelegate final : WebRTCClientDelegate {
    QStringList calls;
    void webRTCClientDidConnect() override { calls << "connect"; }
    void webRTCClientDidDisconnect() override { calls << "disconnect"; }
    void sendCandidate(const IceCandidate& candidate) override { calls << "candidate " + candidate.sdp; }
};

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
    uint8_t bytes[16] = {};
};

class WebRTCClientTest : public ::testing::Test {
protected:
    FakeScheduler scheduler;
    QStringList statuses;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<FakePeerConnectionFactory> factory = std::make_shared<FakePeerConnectionFactory>();
    std::shared_ptr<WebRTCClient> client = std::make_shared<WebRTCClient>(
        scheduler, [this](const QString& text) { statuses << text; }, QString());

    void SetUp() override {
        client->peerConnectionFactory = factory;
        client->setDelegate(delegate);
    }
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
    const Row rows[] = {
        {{S::newState, S::checking}, {}},
        {{S::checking, S::connected, S::completed}, {"connect"}},
        {{S::connected, S::disconnected, S::checking, S::connected}, {"connect", "disconnect", "connect"}},
        {{S::completed, S::failed, S::closed}, {"connect", "disconnect"}},
    };
    for (const Row& row : rows) {
        delegate->calls.clear();
        client = std::make_shared<WebRTCClient>(scheduler, nullptr, QString());
        client->peerConnectionFactory = factory;
        client->setDelegate(delegate);
        answerOffer();
        for (S state : row.states)
            client->didChangeIceConnectionState(*factory->made.back(), state);
        scheduler.drain();
        EXPECT_EQ(delegate->calls, row.calls);
    }
}

TEST_F(WebRTCClientTest, LossClosesAndDropsThePeerConnectionAndMarkingDownWorksWithoutOne) {
    client->markDisconnected(); // no peer connection yet
    scheduler.drain();
    EXPECT_EQ(delegate->calls, QStringList{"disconnect"});

    answerOffer();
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
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].get(), picture.get());
}

TEST_F(WebRTCClientTest, LocalCandidatesGoToTheDelegateAfterTheirStatusLine) {
    answerOffer();
    auto peer = factory->made.back();
    client->didGenerateIceCandidate(*peer, IceCandidate{"candidate:1", 0, QString("0")});
    EXPECT_EQ(statuses, QStringList{"ℹ️ did Generate Candidate"});
    EXPECT_EQ(delegate->calls, QStringList{"candidate candidate:1"});
    client->setDelegate({}); // without a delegate the candidate is dropped, unreported
    client->didGenerateIceCandidate(*peer, IceCandidate{"candidate:2", 0, QString("0")});
    EXPECT_EQ(statuses.size(), 1);
}

TEST_F(WebRTCClientTest, NoFactoryMeansNoPeerConnectionAndNoAnswer) {
    client->peerConnectionFactory.reset();
    bool answered = false;
    client->handleRemoteOffer({SdpType::offer, "v=0"}, [&](const SessionDescription&) { answered = true; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(client->peerConnection(), nullptr);
}

} // namespace
