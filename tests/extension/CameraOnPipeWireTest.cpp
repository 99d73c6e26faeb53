#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/CameraStreamSink.h"
#include "extension/CameraStreamSource.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/extension/ExtensionTestSupport.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using velmora::platform::DistributedNotificationCenter;
using velmora::test::waitFor;

namespace {

const QString kStarting = QStringLiteral("🟡 CameraStreamSource STARTING WEBRTC");
const QString kConnect = QStringLiteral("🔵 CameraProviderSource DID CONNECT");

class CameraOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString(); }
    void TearDown() override {
        provider.reset();
        pipewire.stop();
    }

    void setStartCameraOnLaunch(std::optional<bool> value) {
        auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        ASSERT_TRUE(suite);
        suite->set(QStringLiteral("startCameraOnLaunch"), value ? QVariant(*value) : QVariant());
    }

    void startExtension() {
        provider = std::make_unique<extension::CameraProviderSource>(nullptr, extensionSide.center());
        provider->deviceSource().setWebRTCSession(&session);
        ASSERT_TRUE(platform::camera::CameraExtensionProvider::startService(provider->provider()));
        ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera")));
    }

    test::PipeWireFixture pipewire;
    test::AppSide app;
    test::ExtensionSide extensionSide;
    test::RecordingSession session;
    std::unique_ptr<extension::CameraProviderSource> provider;
};

struct StartCase {
    const char* name;
    std::optional<bool> startCameraOnLaunch;
    QStringList sessionCalls;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderStartsAndStops : public CameraOnPipeWire, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ReaderStartsAndStops, placeholderFramesNotificationsAndSession) {
    setStartCameraOnLaunch(GetParam().startCameraOnLaunch);
    startExtension();

    const QString nodes = test::PipeWireFixture::list(QStringLiteral("Node"));
    EXPECT_TRUE(nodes.contains(QLatin1String("node.description = \"VELMORA CAMERA\"")));
    EXPECT_TRUE(nodes.contains(QLatin1String("media.class = \"Video/Source\"")));
    EXPECT_TRUE(nodes.contains(QLatin1String("media.class = \"Video/Sink\"")));

    {
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(reader.waitForFrames(3));
        EXPECT_EQ(reader.format(), QStringLiteral("BGRA"));
        EXPECT_EQ(reader.width(), 1280);
        EXPECT_EQ(reader.height(), 720);
        EXPECT_EQ(reader.framerate(), extension::frameRate());
        // Without a peer the client sees the idle picture.
        for (const auto& p : test::placeholderPoints)
            EXPECT_TRUE(test::closeTo(reader.pixel(p.x, p.y), p.colour, 2))
                << p.x << "," << p.y << " " << reader.pixel(p.x, p.y).name().toStdString();

        ASSERT_TRUE(app.waitForStatus(kStarting));
        EXPECT_EQ(app.count(QStringLiteral("trackStreamConsumerFromExtension")), 1);
        const QStringList texts = app.statusTexts();
        EXPECT_LT(texts.indexOf(kConnect), texts.indexOf(kStarting));
        if (!GetParam().sessionCalls.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return !session.calls().isEmpty(); }));
        }
        EXPECT_EQ(session.calls().mid(0, 1), GetParam().sessionCalls.mid(0, 1));
    }

    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🔵 CameraProviderSource DID DISCONNECT")));
    const QStringList texts = app.statusTexts();
    EXPECT_LT(texts.indexOf(QStringLiteral("🟡 CameraStreamSource STOPPING WEBRTC")),
              texts.indexOf(QStringLiteral("🔵 CameraProviderSource DID DISCONNECT")));
    EXPECT_EQ(session.calls(), GetParam().sessionCalls);
    EXPECT_EQ(provider->deviceSource().streamingCounter(), 0u);
}

INSTANTIATE_TEST_SUITE_P(StartCameraOnLaunch, ReaderStartsAndStops,
                         ::testing::Values(StartCase{"missing", std::nullopt, {"restart(force)", "kill"}},
                                           StartCase{"off", false, {"restart(force)", "kill"}},
                                           StartCase{"on", true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(CameraOnPipeWire, receivedFrameOfAnotherSizeAndFormatReachesReadersAsTheCameraFormat) {
    startExtension();
    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(1));

    const QColor colour(200, 40, 90);
    provider->deviceSource().setGlobalCVPixelBuffer(
        test::solidPixelBuffer(platform::camera::PixelFormat::I420, 640, 480, colour));
    ASSERT_TRUE(reader.waitForCentre(colour, 8));
    EXPECT_EQ(reader.format(), QStringLiteral("BGRA"));
    EXPECT_EQ(reader.width(), 1280);
    EXPECT_EQ(reader.height(), 720);
    EXPECT_TRUE(test::closeTo(reader.pixel(2, 2), colour, 8)); // scaled to fill, not letterboxed

    // A client that leaves empties the slot.
    reader.stop();
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🔵 CameraProviderSource DID DISCONNECT")));
    EXPECT_EQ(provider->deviceSource().globalCVPixelBuffer(), nullptr);
}

TEST_F(CameraOnPipeWire, videoWrittenIntoTheSinkReachesTheOutputWhileItRuns) {
    startExtension();
    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(1));

    const QColor colour(30, 190, 60);
    test::SinkWriter writer(colour);
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🧿 CameraStreamSink DID CONNECT")));
    ASSERT_TRUE(reader.waitForCentre(colour, 8));
    EXPECT_EQ(reader.width(), 1280);
    EXPECT_EQ(reader.height(), 720);
    ASSERT_TRUE(waitFor([&] {
        auto scheduled = provider->deviceSource().streamSink()->stream()->lastScheduledOutput();
        return scheduled && scheduled->sequenceNumber >= 2;
    }));

    writer.stop();
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🧿 CameraStreamSink DID DISCONNECT")));
    // The status is told before the sink lets go, on the stream's own thread.
    EXPECT_TRUE(waitFor([&] { return !provider->deviceSource().sinkStarted(); }));
    const QStringList texts = app.statusTexts();
    EXPECT_LT(texts.indexOf(QStringLiteral("🧿 CameraStreamSink DID CONNECT")),
              texts.indexOf(QStringLiteral("🧿 CameraStreamSink DID DISCONNECT")));
}

// Writers that come and go one after another, more of them than the sink's stream has buffers: each
// one's picture reaches the reader in turn.
TEST_F(CameraOnPipeWire, writersOneAfterAnotherEachReachTheOutput) {
    startExtension();
    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(1));
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const QColor colour(40 + 15 * i, 200 - 12 * i, i % 2 ? 60 : 160);
        test::SinkWriter writer(colour);
        ASSERT_TRUE(writer.start());
        ASSERT_TRUE(reader.waitForCentre(colour, 8));
        writer.stop();
    }
}

// The real program, as the system starts it: it publishes the camera and reports to the application.
TEST(ExtensionProgram, publishesTheCameraAndReportsAReaderToTheApplication) {
    test::PipeWireFixture pipewire;
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    test::AppSide app;
    test::ExtensionProgram program;
    ASSERT_TRUE(program.start());
    const QString nodes = test::PipeWireFixture::list(QStringLiteral("Node"));
    EXPECT_TRUE(nodes.contains(QLatin1String("node.description = \"VELMORA CAMERA\"")));
    EXPECT_TRUE(nodes.contains(QLatin1String("media.class = \"Video/Source\"")));

    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(2));
    EXPECT_EQ(reader.width(), 1280);
    ASSERT_TRUE(waitFor([&] { return app.count(QStringLiteral("trackStreamConsumerFromExtension")) == 1; }));
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🟡 CameraStreamSource STARTING WEBRTC")));
    // With "startCameraOnLaunch" unset (false), the reader's start asks the WebRTC session to restart.
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🟡 CameraStreamSource RESTARTING WEBRTC...")));
    const QStringList texts = app.statusTexts();
    EXPECT_LT(texts.indexOf(QStringLiteral("🟡 CameraStreamSource STARTING WEBRTC")),
              texts.indexOf(QStringLiteral("🟡 CameraStreamSource RESTARTING WEBRTC...")));
}

} // namespace

namespace {

// Frames handed to the camera one right after another, each as soon as PipeWire took the one before, all
// keep being taken: a hand-over to the PipeWire thread that could be lost once left the camera without
// frames for good after such a burst.
TEST_F(CameraOnPipeWire, framesHandedOverBackToBackAreAllTakenByPipeWire) {
    startExtension();
    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(1));
    auto& device = provider->deviceSource();
    auto* output = device.streamSource()->stream();
    const QImage placeholder = device.loadPlaceholder();
    device.setGlobalCVPixelBuffer(
        test::solidPixelBuffer(platform::camera::PixelFormat::BGRA, 1280, 720, QColor(10, 200, 30)));
    // The sanitized build's unoptimised frame path takes some twenty times as long a frame: its share of
    // the burst stays within the case's time on a loaded machine (it took 685 s of 720 at load 30).
    const int burst = 6000 / test::timeScale();
    for (int tick = 0; tick < burst; ++tick) {
        const uint64_t before = output->deliveredCount();
        device.renderNextFrame(placeholder);
        ASSERT_TRUE(waitFor([&] { return output->deliveredCount() > before; }, 20000)) << "frame " << tick;
    }
    EXPECT_TRUE(reader.waitForCentre(QColor(10, 200, 30), 8));
}

} // namespace

namespace {

// With the page connected and its look on the camera, readers that come and go leave the one that stays
// alone: not one placeholder frame reaches it, and the page's session is neither stopped nor started again.
// Streaming starts with the first reader and ends with the last; offering the formats again to renew the
// buffers after a reader left is neither.
TEST_F(CameraOnPipeWire, aReaderThatStaysKeepsTheLookWhileOthersComeAndGo) {
    session.connected = true;
    startExtension();
    auto& device = provider->deviceSource();
    const QColor look(200, 40, 90);
    const auto frame = test::solidPixelBuffer(platform::camera::PixelFormat::BGRA, 1280, 720, look);
    // The page's frames, as its decoder hands them over, while its session runs.
    std::atomic<bool> pageOn{true};
    std::thread page([&] {
        while (pageOn.load()) {
            if (session.calls().value(session.calls().size() - 1) != QLatin1String("kill"))
                device.setGlobalCVPixelBuffer(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    });
    auto stopPage = qScopeGuard([&] {
        pageOn = false;
        page.join();
    });

    test::CameraReader staying;
    ASSERT_TRUE(staying.start());
    ASSERT_TRUE(staying.waitForCentre(look, 12));
    staying.watchCentre(look, 12);
    const QStringList callsBefore = session.calls();
    auto sessionTexts = [&] {
        QStringList texts = app.statusTexts();
        texts.removeIf(
            [](const QString& t) { return !t.startsWith(QLatin1String("🟡 CameraStreamSource")); });
        return texts;
    };
    const QStringList textsBefore = sessionTexts();

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        test::ClientProcess other{QStringLiteral(
            "pipewiresrc target-object=velmora-camera ! videoconvert ! identity silent=false ! fakesink")};
        ASSERT_TRUE(other.start());
        ASSERT_TRUE(other.waitForFrames(3)) << other.output().right(3000).toStdString();
        other.stop();
        ASSERT_TRUE(staying.waitForFrames(staying.frames() + 5));
    }
    // What a departure sets off comes after it: the staying reader is followed a while longer.
    ASSERT_TRUE(staying.waitForFrames(staying.frames() + 20));

    EXPECT_EQ(staying.framesOffWatched(), 0)
        << "of " << staying.framesWatched() << ", first " << staying.firstOffWatched().name().toStdString();
    EXPECT_EQ(session.calls(), callsBefore);
    EXPECT_EQ(sessionTexts(), textsBefore);
}

} // namespace
