#include "extension/WebRTCSessionController.h"

#include "tests/extension_webrtc/OfferingPeer.h"
#include "tests/extension_webrtc/TestRelay.h"
#include "tests/support/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <mutex>

using velmora::extension::WebRTCSessionController;
using velmora::extension::WebRTCSessionEnvironment;
using velmora::platform::webrtc::VideoFrameBuffer;
using velmora::test::OfferingPeer;
using velmora::test::TestRelay;
using velmora::test::waitFor;

namespace {

// Stands in for the camera's latest-frame slot and the status lines, both reached from any thread.
struct Observed {
    std::mutex mutex;
    std::shared_ptr<const VideoFrameBuffer> latest;
    int frames = 0;
    QStringList statuses;

    int frameCount() {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::shared_ptr<const VideoFrameBuffer> frame() {
        std::lock_guard lock(mutex);
        return latest;
    }
    bool hasStatus(const QString& text) { return statusCount(text) > 0; }
    int statusCount(const QString& text) {
        std::lock_guard lock(mutex);
        return int(statuses.count(text));
    }
};

WebRTCSessionEnvironment environmentFor(Observed& observed, const TestRelay& relay) {
    WebRTCSessionEnvironment env = WebRTCSessionEnvironment::standard();
    env.readWebRtcClientId = [] { return std::optional<QString>("client-e2e"); };
    env.readStartCameraOnLaunch = [] { return std::optional<bool>(true); };
    env.signalingAddress = [address = relay.address()] { return address; };
    env.stunServer = [] { return QString(); }; // nothing leaves the machine
    // These cases are about answering and serving, not the watchdogs: a busy machine may negotiate, and its
    // encoder pause, longer than a person's camera would, and a restart would change what they see.
    env.frameStallLimit = env.firstFrameLimit = env.negotiationLimit =
        std::chrono::milliseconds(velmora::test::scaledTimeout(60000));
    env.postStatus = [&observed](const QString& text) {
        std::lock_guard lock(observed.mutex);
        observed.statuses << text;
    };
    env.storeFrame = [&observed](std::shared_ptr<const VideoFrameBuffer> frame) {
        std::lock_guard lock(observed.mutex);
        observed.latest = std::move(frame);
        ++observed.frames;
    };
    env.emptyFrame = [&observed] {
        std::lock_guard lock(observed.mutex);
        observed.latest.reset();
    };
    return env;
}

struct CodecCase {
    const char* name;
    OfferingPeer::Codec codec;
};

void PrintTo(const CodecCase& value, std::ostream* out) {
    *out << value.name;
}

class WebRTCReceiver : public ::testing::TestWithParam<CodecCase> {};

TEST_P(WebRTCReceiver, AnswersThePagesOfferAndServesItsVideoAsBgraFrames) {
    TestRelay relay;
    Observed observed;
    WebRTCSessionController session(environmentFor(observed, relay));
    // Garment green: B 0x40, G 0xC0, R 0x20.
    OfferingPeer peer(relay.address(), "client-e2e", GetParam().codec, 0x20C040);
    ASSERT_TRUE(waitFor([&] { return peer.registered(); }));

    session.forceStartWebRTC();
    ASSERT_TRUE(waitFor([&] { return observed.frameCount() >= 30; }, 60000))
        << observed.statuses.join('\n').toStdString();
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(observed.hasStatus("✅ WebRTC is connected"));
    // Registration came first, then the answer and our candidates, all under the shared id.
    ASSERT_GE(relay.fromMain().size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(relay.fromMain()[0].toUtf8()).object()["type"].toString(),
              "register_main");
    EXPECT_EQ(QJsonDocument::fromJson(relay.fromMain()[1].toUtf8()).object()["type"].toString(),
              "want-to-watch");
    bool answered = false;
    for (const QString& text : relay.fromMain()) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        EXPECT_EQ(message["id"].toString(), "client-e2e");
        if (message["type"].toString() == "answer") {
            answered = true;
            EXPECT_TRUE(message["sessionDescription"].toObject()["sdp"].toString().contains(
                "x-google-start-bitrate=2500"));
        }
    }
    EXPECT_TRUE(answered);

    auto frame = observed.frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 1280);
    ASSERT_EQ(frame->height(), 720);
    const uint8_t* centre = frame->data() + 360 * frame->bytesPerRow() + 640 * 4;
    EXPECT_NEAR(centre[0], 0x40, 24);
    EXPECT_NEAR(centre[1], 0xC0, 24);
    EXPECT_NEAR(centre[2], 0x20, 24);

    // A kill ends the link for good: no new session, and the camera falls back to the placeholder.
    const int connections = relay.connectionsFromMain();
    // On a busy machine the frame watchdog may have taken the link down and up already: this kill's own.
    const int disconnects = observed.statusCount("⚠️ did Disconnect WebRTC");
    session.killWebRTC();
    ASSERT_TRUE(waitFor([&] { return observed.statusCount("⚠️ did Disconnect WebRTC") > disconnects; }))
        << observed.statuses.join('\n').toStdString();
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(session.webRTCClient(), nullptr);
    EXPECT_FALSE(observed.frame());
    EXPECT_EQ(relay.connectionsFromMain(), connections);
}

// A want-to-watch makes the page offer again from a new peer of its own and drop the old one: the answer
// must bring that peer's video, on the same session, without a loss in between.
TEST(WebRTCReceiverNewPeer, AnOfferFromANewPeerKeepsTheVideoComingWithoutALoss) {
    TestRelay relay;
    Observed observed;
    WebRTCSessionController session(environmentFor(observed, relay));
    OfferingPeer peer(relay.address(), "client-e2e", OfferingPeer::Codec::vp8, 0x20C040);
    ASSERT_TRUE(waitFor([&] { return peer.registered(); }));
    session.forceStartWebRTC();
    ASSERT_TRUE(waitFor([&] { return observed.frameCount() >= 30; }, 60000))
        << observed.statuses.join('\n').toStdString();
    auto answers = [&] {
        int n = 0;
        for (const QString& text : relay.fromMain())
            n += QJsonDocument::fromJson(text.toUtf8()).object()["type"].toString() == "answer";
        return n;
    };
    const int offers = peer.offersMade();
    const int answered = answers();
    const auto client = session.webRTCClient();

    session.outsideWantsToWatch(0);
    ASSERT_TRUE(waitFor([&] { return peer.offersMade() > offers && answers() > answered; }, 60000));
    // The old peer is gone; what comes now comes from the new one.
    const int frames = observed.frameCount();
    EXPECT_TRUE(waitFor([&] { return observed.frameCount() >= frames + 60; }, 60000))
        << observed.statuses.join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return session.isConnected(); }));
    EXPECT_EQ(session.webRTCClient(), client);
    EXPECT_FALSE(observed.hasStatus("⚠️ did Disconnect WebRTC"))
        << observed.statuses.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Codecs, WebRTCReceiver,
                         ::testing::Values(CodecCase{"VP8", OfferingPeer::Codec::vp8},
                                           CodecCase{"VP9", OfferingPeer::Codec::vp9},
                                           CodecCase{"H264", OfferingPeer::Codec::h264}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
