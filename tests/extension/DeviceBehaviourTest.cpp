#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "extension/CameraStreamSink.h"
#include "extension/CameraStreamSource.h"
#include "extension/ExtensionNotifications.h"
#include "extension/FrameTimer.h"
#include "platform/cameraextension/PixelBufferConverter.h"
#include "platform/foundation/MachineInfo.h"
#include "tests/extension/ExtensionTestSupport.h"
#include "tests/support/CameraClients.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace velmora;
using namespace velmora::platform::camera;
using velmora::test::waitFor;

namespace {

// The device without PipeWire: the provider queue stands in for the camera system calling the sources.
class Device : public ::testing::Test {
protected:
    Device() {
        provider = std::make_unique<extension::CameraProviderSource>(nullptr, extensionSide.center());
        provider->deviceSource().setWebRTCSession(&session);
    }
    extension::CameraDeviceSource& device() { return provider->deviceSource(); }
    void onProviderQueue(const std::function<void()>& work) { provider->provider().queue().sync(work); }
    Properties outputProperties(const PropertyKeys& keys) {
        return device().streamSource()->stream()->properties(keys);
    }

    test::AppSide app;
    test::ExtensionSide extensionSide;
    test::RecordingSession session;
    std::unique_ptr<extension::CameraProviderSource> provider;
};

TEST_F(Device, answersPropertyQueriesWithFixedValuesAndOnlyForRequestedKeys) {
    // The program's own rule: 30 a second on ARM64, whichever of its names the kernel gives.
    const int rate = platform::MachineInfo::isAppleSilicon() ? 30 : 10;
    EXPECT_EQ(extension::isArm64Machine(), platform::MachineInfo::isAppleSilicon());
    EXPECT_EQ(extension::frameRate(), rate);
    const QString custom = extension::customStreamPropertyKey();
    EXPECT_EQ(custom, QStringLiteral("4cc_just_glob_0000"));

    auto& dev = *device().device();
    auto* sink = device().streamSink()->stream();
    struct Row {
        const char* what;
        std::function<Properties(const PropertyKeys&)> query;
        PropertyKeys keys;
        Properties expected;
    };
    const std::vector<Row> rows = {
        {"provider, manufacturer",
         [&](auto& k) { return provider->provider().properties(k); },
         {PropertyKey::providerManufacturer},
         {{PropertyKey::providerManufacturer, QStringLiteral("VELMORA Camera Manufacturer")}}},
        {"provider, other key",
         [&](auto& k) { return provider->provider().properties(k); },
         {PropertyKey::providerName},
         {}},
        {"device",
         [&](auto& k) { return dev.properties(k); },
         {PropertyKey::deviceTransportType, PropertyKey::deviceModel, PropertyKey::providerName},
         {{PropertyKey::deviceTransportType, 1986622068u},
          {PropertyKey::deviceModel, QStringLiteral("VELMORA Camera Model")}}},
        {"output",
         [&](auto& k) { return outputProperties(k); },
         {PropertyKey::streamActiveFormatIndex, PropertyKey::streamFrameDuration, PropertyKey::providerName,
          PropertyKey::providerManufacturer, custom},
         {{PropertyKey::streamActiveFormatIndex, 0},
          {PropertyKey::streamFrameDuration, QVariant::fromValue(Time::make(1, rate))},
          {custom, QVariant::fromValue(PropertyState{QStringLiteral("toto")})}}},
        {"sink",
         [&](auto& k) { return sink->properties(k); },
         {PropertyKey::streamActiveFormatIndex, PropertyKey::streamFrameDuration,
          PropertyKey::streamSinkBufferQueueSize, PropertyKey::streamSinkBuffersRequiredForStartup,
          PropertyKey::streamSinkBufferUnderrunCount, PropertyKey::streamSinkEndOfData},
         {{PropertyKey::streamActiveFormatIndex, 0},
          {PropertyKey::streamFrameDuration, QVariant::fromValue(Time::make(1, rate))},
          {PropertyKey::streamSinkBufferQueueSize, 1},
          {PropertyKey::streamSinkBuffersRequiredForStartup, 1}}},
    };
    for (const Row& row : rows) {
        const Properties got = row.query(row.keys);
        EXPECT_EQ(got.keys(), row.expected.keys()) << row.what;
        for (auto it = row.expected.begin(); it != row.expected.end(); ++it) {
            if (it.value().canConvert<PropertyState>())
                EXPECT_EQ(got.value(it.key()).value<PropertyState>().value,
                          it.value().value<PropertyState>().value)
                    << row.what;
            else if (it.value().canConvert<Time>() && !it.value().canConvert<int>())
                EXPECT_EQ(got.value(it.key()).value<Time>(), it.value().value<Time>()) << row.what;
            else
                EXPECT_EQ(got.value(it.key()), it.value()) << row.what << " " << it.key().toStdString();
        }
    }

    // Writes are accepted; the custom property then reads the output stream's start counter, and the
    // active format stays the one format.
    EXPECT_TRUE(device().streamSource()->stream()->setProperties(
        {{custom, QVariant::fromValue(PropertyState{QStringLiteral("anything")})},
         {PropertyKey::streamActiveFormatIndex, 2}}));
    const Properties after = outputProperties({custom, PropertyKey::streamActiveFormatIndex});
    EXPECT_EQ(after.value(custom).value<PropertyState>().value.toString(), QStringLiteral("sc=0"));
    EXPECT_EQ(after.value(PropertyKey::streamActiveFormatIndex), QVariant(0));
    // A value that is not a text leaves the property as it was.
    device().streamSource()->stream()->setProperties(
        {{custom, QVariant::fromValue(PropertyState{QVariant(5)})}});
    EXPECT_EQ(outputProperties({custom}).value(custom).value<PropertyState>().value.toString(),
              QStringLiteral("sc=0"));
    EXPECT_TRUE(dev.setProperties({{PropertyKey::deviceModel, QStringLiteral("x")}}));
    EXPECT_EQ(dev.properties({PropertyKey::deviceModel}).value(PropertyKey::deviceModel),
              QVariant(QStringLiteral("VELMORA Camera Model")));

    // Every start of the extension publishes the camera under a new identifier.
    extension::CameraProviderSource second(nullptr, extensionSide.center());
    EXPECT_NE(second.deviceSource().device()->deviceID(), dev.deviceID());
    EXPECT_EQ(dev.localizedName(), QStringLiteral("VELMORA CAMERA"));
    ASSERT_EQ(dev.streams().size(), 2u);
    EXPECT_EQ(dev.streams()[0]->localizedName(), QStringLiteral("VELMORA.Stream.Video"));
    EXPECT_EQ(dev.streams()[1]->localizedName(), QStringLiteral("VELMORA.Stream.Video.Sink"));
}

TEST_F(Device, framePumpShowsThePlaceholderAndCountsStartsAgainstStops) {
    auto* output = device().streamSource()->stream();
    onProviderQueue([&] { device().streamSource()->startStream(); });
    ASSERT_TRUE(waitFor([&] { return output->sentSampleCount() >= 1; }));

    // The first frame is the idle picture, in the camera's one format.
    const auto frame = output->lastSentSampleBuffer()->imageBuffer;
    ASSERT_EQ(frame->pixelFormat(), PixelFormat::BGRA);
    ASSERT_EQ(frame->width(), 1280);
    ASSERT_EQ(frame->height(), 720);
    for (const auto& p : test::placeholderPoints) {
        const uint8_t* px = frame->baseAddress() + p.y * frame->bytesPerRow() + p.x * 4;
        EXPECT_EQ(qRgba(px[2], px[1], px[0], px[3]), p.colour.rgba()) << p.x << "," << p.y;
    }
    EXPECT_EQ(*device().videoDescription(), (VideoFormatDescription{PixelFormat::BGRA, 1280, 720}));

    onProviderQueue([&] { device().streamSource()->startStream(); });
    EXPECT_EQ(device().streamingCounter(), 2u);
    onProviderQueue([&] { device().streamSource()->stopStream(); });
    EXPECT_EQ(device().streamingCounter(), 1u);
    const uint64_t sent = output->sentSampleCount();
    ASSERT_TRUE(waitFor([&] { return output->sentSampleCount() >= sent + 2; })) << "the pump keeps running";
    onProviderQueue([&] { device().streamSource()->stopStream(); });
    EXPECT_EQ(device().streamingCounter(), 0u);
    onProviderQueue([&] { device().streamSource()->stopStream(); });
    EXPECT_EQ(device().streamingCounter(), 0u);
}

// A new frame goes out when it arrives, not when the period is up: with an hour's period, a kick is the only
// way a second tick comes within the wait.
TEST(FrameTimer, aKickBringsTheNextTickForward) {
    platform::DispatchQueue queue(QStringLiteral("frameTimerTest"));
    std::atomic<int> ticks{0};
    extension::FrameTimer timer(queue, std::chrono::hours(1), [&] { ++ticks; });
    timer.resume();
    ASSERT_TRUE(waitFor([&] { return ticks.load() >= 1; })) << "the first tick comes at once";
    timer.kicker()();
    EXPECT_TRUE(waitFor([&] { return ticks.load() >= 2; }));
    timer.cancel();
}

// A new frame goes out at once, but no sooner than three quarters of a period after the last new one, and
// the tick that would repeat it waits a period and a half: a frame a little late is not held behind a repeat.
// Each gap is measured between the ticks as they ran, so a tick the machine ran late takes from it; the
// bounds leave a quarter of a period (half a second) for that.
TEST(FrameTimer, aNewFrameKeepsItsDistanceFromTheLastAndItsRepeatWaitsLonger) {
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds period(2000);
    platform::DispatchQueue queue(QStringLiteral("frameTimerTest"));
    std::mutex mutex;
    std::vector<Clock::time_point> ticks;
    const auto tickCount = [&] {
        std::lock_guard lock(mutex);
        return ticks.size();
    };
    extension::FrameTimer timer(queue, period, [&] {
        std::lock_guard lock(mutex);
        ticks.push_back(Clock::now());
    });
    timer.resume();
    ASSERT_TRUE(waitFor([&] { return tickCount() >= 1; })) << "the first tick comes at once";
    timer.kicker()(); // long after the last new frame: at once
    ASSERT_TRUE(waitFor([&] { return tickCount() >= 2; }));
    timer.kicker()(); // right after it
    ASSERT_TRUE(waitFor([&] { return tickCount() >= 4; }));
    timer.cancel();
    const auto gap = [&](size_t from) {
        std::lock_guard lock(mutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(ticks[from + 1] - ticks[from]);
    };
    EXPECT_GE(gap(1), period / 2) << "a new frame right after the last went out without waiting";
    EXPECT_GE(gap(2), period * 5 / 4) << "the repeat of a new frame came a plain period after it";
}

TEST(PixelBufferConverter, bringsEveryFormatAndSizeToTheCameraFormat) {
    const QColor colour(180, 70, 40);
    struct Row {
        PixelFormat format;
        int width;
        int height;
    };
    const std::vector<Row> rows = {{PixelFormat::BGRx, 640, 360},  {PixelFormat::RGBA, 1920, 1080},
                                   {PixelFormat::RGBx, 1280, 720}, {PixelFormat::I420, 640, 480},
                                   {PixelFormat::NV12, 320, 240},  {PixelFormat::YUY2, 176, 144},
                                   {PixelFormat::BGRA, 1281, 721}};
    PixelBufferConverter converter(PixelFormat::BGRA, 1280, 720);
    for (const Row& row : rows) {
        const auto out = converter.convert(test::solidPixelBuffer(row.format, row.width, row.height, colour));
        ASSERT_TRUE(out) << static_cast<uint32_t>(row.format);
        ASSERT_EQ(out->pixelFormat(), PixelFormat::BGRA);
        ASSERT_EQ(out->width(), 1280);
        ASSERT_EQ(out->height(), 720);
        for (const QPoint p : {QPoint(0, 0), QPoint(640, 360), QPoint(1279, 719)}) {
            const uint8_t* px = out->baseAddress() + p.y() * out->bytesPerRow() + p.x() * 4;
            EXPECT_TRUE(test::closeTo(QColor(px[2], px[1], px[0]), colour, 6))
                << static_cast<uint32_t>(row.format) << " at " << p.x() << "," << p.y();
            EXPECT_EQ(px[3], 255);
        }
    }
    // The camera's own format passes through untouched, without a copy.
    const auto own = test::solidPixelBuffer(PixelFormat::BGRA, 1280, 720, colour);
    EXPECT_EQ(converter.convert(own), own);
}

TEST(PixelBufferPool, refusesBuffersBeyondItsAllocationThresholdUntilOneComesBack) {
    PixelBufferPool pool(PixelFormat::BGRA, 1280, 720);
    std::vector<PixelBufferRef> out;
    for (int i = 0; i < 5; ++i) {
        auto [buffer, status] = pool.createPixelBuffer({5});
        ASSERT_EQ(status, kPixelBufferSuccess);
        out.push_back(buffer);
    }
    auto [none, status] = pool.createPixelBuffer({5});
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(status, kPixelBufferWouldExceedAllocationThreshold);
    const uint8_t* recycled = out.back()->baseAddress();
    out.pop_back();
    auto [again, okStatus] = pool.createPixelBuffer({5});
    EXPECT_EQ(okStatus, kPixelBufferSuccess);
    EXPECT_EQ(again->baseAddress(), recycled);
    EXPECT_EQ(pool.outstandingCount(), 5);
}

TEST_F(Device, sinkRelaysOnlyForItsAuthorisedClientAndOnlyWhileTheOutputRuns) {
    auto* sinkSource = device().streamSink();
    auto* sink = sinkSource->stream();
    auto* output = device().streamSource()->stream();

    // Without an authorised client a start does nothing at all.
    onProviderQueue([&] { sinkSource->startStream(); });
    EXPECT_FALSE(device().sinkStarted());

    auto client = std::make_shared<const Client>(Client{QUuid::createUuid(), 42, {}});
    onProviderQueue([&] {
        sinkSource->authorizedToStartStreamForClient(client);
        sinkSource->startStream();
    });
    EXPECT_TRUE(device().sinkStarted());
    EXPECT_EQ(device().streamingSinkCounter(), 1u);

    // The output is stopped: the buffer is consumed and reported, but nothing goes out.
    sink->deliverFromClient(test::solidPixelBuffer(PixelFormat::I420, 640, 480, Qt::green));
    ASSERT_TRUE(waitFor([&] { return sink->lastScheduledOutput().has_value(); }));
    EXPECT_EQ(sink->lastScheduledOutput()->sequenceNumber, 1u);
    EXPECT_EQ(output->sentSampleCount(), 0u);

    // The loop asked for the next buffer by itself.
    sink->deliverFromClient(test::solidPixelBuffer(PixelFormat::I420, 640, 480, Qt::green));
    ASSERT_TRUE(waitFor([&] { return sink->lastScheduledOutput()->sequenceNumber == 2u; }));

    onProviderQueue([&] { sinkSource->stopStream(); });
    EXPECT_FALSE(device().sinkStarted());
    EXPECT_EQ(sinkSource->client(), client) << "the client is kept for the next start";
    onProviderQueue([&] { sinkSource->startStream(); });
    EXPECT_TRUE(device().sinkStarted());
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🧿 CameraStreamSink DID DISCONNECT")));
    ASSERT_TRUE(waitFor(
        [&] { return app.statusTexts().count(QStringLiteral("🧿 CameraStreamSink DID CONNECT")) == 2; }));
}

TEST_F(Device, connectionNotificationsActOnlyOnExactTextsOnceTheSinkHasAClient) {
    // A restart request from the same sender is handled in order after what came before it, so once the
    // session has it, the notifications before it were handled too.
    auto roundTrip = [&] {
        const int before = session.calls().size();
        app.post(extension::NotificationName::restartWebRTC);
        return waitFor([&] { return session.calls().size() == before + 1; });
    };
    const QString connect = QStringLiteral("🔵 CameraProviderSource DID CONNECT");

    app.post(extension::NotificationName::connection, QStringLiteral("CONNECT"));
    app.post(extension::NotificationName::connection, QStringLiteral("DISCONNECT"));
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(app.statusTexts(), QStringList{}) << "no sink client yet: ignored";

    device().setGlobalCVPixelBuffer(test::solidPixelBuffer(PixelFormat::BGRA, 8, 8, Qt::red));
    onProviderQueue(
        [&] { device().streamSink()->authorizedToStartStreamForClient(std::make_shared<const Client>()); });
    app.post(extension::NotificationName::connection, QStringLiteral("disconnect"));
    app.post(extension::NotificationName::connection);
    app.post(extension::NotificationName::connection, QStringLiteral("CONNECT"));
    ASSERT_TRUE(roundTrip());
    ASSERT_TRUE(app.waitForStatus(connect));
    EXPECT_EQ(app.statusTexts(), QStringList{connect}) << "only the exact text counts";
    EXPECT_NE(device().globalCVPixelBuffer(), nullptr);

    session.connected = true;
    app.post(extension::NotificationName::connection, QStringLiteral("DISCONNECT"));
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🔵 CameraProviderSource SKIPPED DISCONNECT")));
    EXPECT_EQ(device().globalCVPixelBuffer(), nullptr) << "emptied even while the link is up";
    session.connected = false;
    app.post(extension::NotificationName::connection, QStringLiteral("DISCONNECT"));
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🔵 CameraProviderSource DID DISCONNECT")));
    EXPECT_EQ(app.statusTexts(),
              (QStringList{connect, QStringLiteral("🔵 CameraProviderSource SKIPPED DISCONNECT"),
                           QStringLiteral("🔵 CameraProviderSource DID DISCONNECT")}));
}

TEST_F(Device, sessionIsSteeredByTheApplicationOnlyWhileAnyPosterMayAskToWatchOrReportAConnection) {
    // A process that does not own the application's name posts first; the daemon has its signals before
    // the application posts, so when the application's ones have arrived the stranger's would have too.
    QDBusConnection stranger = QDBusConnection::connectToBus(
        QString::fromStdString(test::TestEnvironment::busAddress()), QStringLiteral("stranger"));
    platform::DistributedNotificationCenter strangerCenter(stranger);
    onProviderQueue(
        [&] { device().streamSink()->authorizedToStartStreamForClient(std::make_shared<const Client>()); });
    using namespace extension::NotificationName;
    for (const char* name : {killWebRTC, stopWebRTC, restartWebRTC, forceStartWebRTC, wantToWatch})
        strangerCenter.post(name);
    strangerCenter.post(connection, QStringLiteral("CONNECT"));
    stranger.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));

    for (const char* name : {wantToWatch, restartWebRTC, stopWebRTC, killWebRTC, forceStartWebRTC})
        app.post(name);
    ASSERT_TRUE(waitFor([&] { return session.calls().size() >= 6; }));
    // The application's commands in their order; anyone's want-to-watch comes on a connection and thread of
    // its own, so the two roads do not keep one order between them.
    QStringList calls = session.calls();
    EXPECT_EQ(calls.removeAll("wantToWatch"), 2) << session.calls().join(' ').toStdString();
    EXPECT_EQ(calls, (QStringList{"restart", "stop", "kill", "forceStart"}));
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🔵 CameraProviderSource DID CONNECT")));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

// A stream whose device has some other source reports it and does nothing else.
TEST(CameraStreamSource, onADeviceOfAnotherKindReportsTheUnexpectedSource) {
    struct OtherSource : CameraExtensionDeviceSource {
        PropertyKeys availableProperties() const override { return {}; }
        Properties devicePropertiesForProperties(const PropertyKeys&) override { return {}; }
        bool setDeviceProperties(const Properties&) override { return true; }
    } other;
    test::AppSide app;
    test::ExtensionSide extensionSide;
    CameraExtensionDevice device(QStringLiteral("other"), QUuid::createUuid(), QString(), &other);
    const Time d = Time::make(1, 10);
    extension::CameraStreamSource source(QStringLiteral("s"), QUuid::createUuid(),
                                         {makeVideoFormatDescription(PixelFormat::BGRA, 1280, 720), d, d},
                                         device, extensionSide.center());
    EXPECT_TRUE(source.startStream());
    ASSERT_TRUE(waitFor([&] { return !app.statusTexts().isEmpty(); }));
    EXPECT_TRUE(app.statusTexts().first().startsWith(QStringLiteral("❌ Unexpected source type <")));
    EXPECT_EQ(app.count(QStringLiteral("trackStreamConsumerFromExtension")), 0);
}

} // namespace
