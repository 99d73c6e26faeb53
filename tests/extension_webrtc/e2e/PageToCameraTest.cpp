#include "extension/CameraDeviceSource.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/extension_webrtc/PageAndExtension.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

using namespace velmora;
using test::waitFor;

namespace {

struct StartCase {
    const char* name;
    bool startCameraOnLaunch;
};

void PrintTo(const StartCase& value, std::ostream* out) {
    *out << value.name;
}

// The stand-in page renders a look, streams it over WebRTC through the stand-in relay; the extension program
// receives it and serves it on its PipeWire camera; a camera client reads the look's colour.
class PageToCameraFixture : public test::PageAndExtension {
protected:
    explicit PageToCameraFixture(bool startCameraOnLaunch)
        : PageAndExtension(QStringLiteral("5B1F0E4C-0000-4000-8000-00000000E2E0")),
          startCameraOnLaunch_(startCameraOnLaunch) {}

    void SetUp() override {
        PageAndExtension::SetUp();
        if (!HasFatalFailure())
            suite->set(QStringLiteral("startCameraOnLaunch"), startCameraOnLaunch_);
    }

    // The extension answered the page's offers this many times (as the relay saw it).
    int answersFromMain() {
        int n = 0;
        for (const auto& entry : standin.signalingLog())
            n += entry[QStringLiteral("from")].toString() == QLatin1String("main") &&
                 entry[QStringLiteral("type")].toString() == QLatin1String("answer");
        return n;
    }

    // Every frame the camera serves over the window shows the look: a look that goes off a few seconds
    // later, or for a moment, is caught, not only one that never came. The window is a time of observation
    // that also lasts for a least number of frames: a loaded machine serves fewer of them a second, and is
    // watched for longer rather than on fewer frames.
    void expectTheLookHolds(test::CameraReader& reader, const QColor& look, std::chrono::seconds window) {
        constexpr int leastFrames = 30;
        reader.watchCentre(look, 40);
        QDeadlineTimer observed(window);
        waitFor(
            [&] {
                return reader.framesOffWatched() > 0 ||
                       (observed.hasExpired() && reader.framesWatched() >= leastFrames);
            },
            int(std::chrono::milliseconds(window).count()) * 2 + 60000);
        EXPECT_EQ(reader.framesOffWatched(), 0)
            << reader.framesOffWatched() << " of " << reader.framesWatched() << " frames off the look "
            << look.name().toStdString() << ", the first " << reader.firstOffWatched().name().toStdString()
            << "\n"
            << app.statusTexts().join('\n').toStdString();
        // The camera served its picture all along.
        EXPECT_GE(reader.framesWatched(), leastFrames);
    }

    // The page wearing that lens, the extension started by the application's switch, and a camera client
    // that sees the look.
    void showTheLookOnTheCamera(test::CameraReader& reader, const QString& lensId) {
        const QColor look = lensColour(lensId);
        openPageWearing(lensId);
        startExtension();
        ASSERT_TRUE(reader.start());
        app.post(QStringLiteral("VELMORA.CAMERA.FORCE-START-WEBRTC"));
        ASSERT_TRUE(reader.waitForCentre(look, 40, 90000)) << app.statusTexts().join('\n').toStdString();
    }

    const bool startCameraOnLaunch_;
};

class PageToCamera : public PageToCameraFixture, public ::testing::WithParamInterface<StartCase> {
protected:
    PageToCamera() : PageToCameraFixture(GetParam().startCameraOnLaunch) {}
};

// The look only while a camera client reads: the setting off.
class ReaderDriven : public PageToCameraFixture {
protected:
    ReaderDriven() : PageToCameraFixture(false) {}
};

// The application's side of a lens change: stop before, restart once the page reports the new look.
class LensChange : public PageToCameraFixture {
protected:
    LensChange() : PageToCameraFixture(true) {}
};

TEST_P(PageToCamera, TheCameraClientSeesTheLookThePageRenders) {
    const QString lensId = QStringLiteral("lens-meadow");
    const QColor look = lensColour(lensId);
    ASSERT_TRUE(look.isValid());
    openPageWearing(lensId);
    startExtension();

    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(1));
    // With the setting on, the application's switch starts the session; off, the reading client does.
    if (GetParam().startCameraOnLaunch)
        app.post(QStringLiteral("VELMORA.CAMERA.FORCE-START-WEBRTC"));

    ASSERT_TRUE(reader.waitForCentre(look, 40, 90000))
        << "centre " << reader.pixel(640, 360).name().toStdString() << " after " << reader.frames()
        << " frames; " << (program.state() == QProcess::Running ? "extension running" : "extension gone: ")
        << program.exitStatus() << " " << program.exitCode() << "\n"
        << app.statusTexts().join('\n').toStdString();
    EXPECT_TRUE(app.statusTexts().contains(QStringLiteral("✅ WebRTC is connected")));
    EXPECT_TRUE(app.statusTexts().contains(QStringLiteral("🟣 DID SEND command REGISTER_MAIN client id: ") +
                                           clientId));
    EXPECT_EQ(reader.format(), QStringLiteral("BGRA"));
    EXPECT_EQ(reader.width(), 1280);
    EXPECT_EQ(reader.height(), 720);
    EXPECT_EQ(reader.framerate(), extension::frameRate());
    // The camera keeps serving the page's picture, frame after frame.
    expectTheLookHolds(reader, look, std::chrono::seconds(10));

    // Switched off by the user: the link goes and stays gone; the camera shows the placeholder again.
    app.post(QStringLiteral("VELMORA.CAMERA.KILL-WEBRTC"));
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("⚠️ did Disconnect WebRTC")));
    ASSERT_TRUE(waitFor([&] { return !test::closeTo(reader.pixel(640, 360), look, 40); }));
}

TEST_F(LensChange, TheCameraFollowsTheNewLookAfterStopAndRestart) {
    const QColor second = lensColour(QStringLiteral("lens-crimson"));
    test::CameraReader reader;
    ASSERT_NO_FATAL_FAILURE(showTheLookOnTheCamera(reader, QStringLiteral("lens-meadow")));

    app.post(QStringLiteral("VELMORA.CAMERA.STOP-WEBRTC"));
    wear(QStringLiteral("lens-crimson"));
    app.post(QStringLiteral("VELMORA.CAMERA.RESTART-WEBRTC"));
    ASSERT_TRUE(app.waitForStatus(QStringLiteral("🟡 CameraStreamSource RESTARTING WEBRTC...")));
    ASSERT_TRUE(reader.waitForCentre(second, 40, 90000)) << app.statusTexts().join('\n').toStdString();
    // The delayed start of the restart finds the new link up and leaves it alone; on a slow machine the
    // link may not be up yet when it comes, and it launches one of its own. Either way the camera ends on
    // the new look.
    const QString restarting = QStringLiteral("🟡 CameraStreamSource RESTARTING WEBRTC...");
    const QString skipped = QStringLiteral("❇️ WEBRTC already running, START SKIPPED");
    const QString launched = QStringLiteral("🟡 WEBRTC was launched");
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList since = app.statusTexts().mid(app.statusTexts().lastIndexOf(restarting));
            return since.contains(skipped) || since.count(launched) >= 2;
        },
        60000))
        << app.statusTexts().join('\n').toStdString();
    ASSERT_TRUE(reader.waitForCentre(second, 40, 90000));
    // Once the restart has settled, the new look stays.
    expectTheLookHolds(reader, second, std::chrono::seconds(10));
}

// Each reader that stops ends the session it started, and the next reader gets the look again: the
// extension goes on through every end of a live link (GLib's criticals are fatal in these tests, so a
// wrong release on the way ends it).
TEST_F(ReaderDriven, EachReaderThatStopsEndsItsSessionAndTheNextGetsTheLookAgain) {
    const QColor look = lensColour(QStringLiteral("lens-meadow"));
    openPageWearing(QStringLiteral("lens-meadow"));
    startExtension();
    for (int round = 0; round < 3; ++round) {
        const int disconnects = int(app.statusTexts().count(QStringLiteral("⚠️ did Disconnect WebRTC")));
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(reader.waitForCentre(look, 40, 90000)) << "round " << round << "\n"
                                                           << app.statusTexts().join('\n').toStdString();
        reader.stop();
        ASSERT_TRUE(waitFor([&] {
            return app.statusTexts().count(QStringLiteral("⚠️ did Disconnect WebRTC")) > disconnects;
        })) << "round "
            << round << "\n"
            << app.statusTexts().join('\n').toStdString();
        ASSERT_EQ(program.state(), QProcess::Running) << "round " << round;
    }
}

// After a reload the page's peer is a new one; the link the extension held to the old page brings nothing
// more, and the camera must not keep the old page's last picture.
TEST_F(LensChange, AfterAReloadOfThePageTheCameraShowsTheLookAgain) {
    const QColor second = lensColour(QStringLiteral("lens-crimson"));
    test::CameraReader reader;
    ASSERT_NO_FATAL_FAILURE(showTheLookOnTheCamera(reader, QStringLiteral("lens-meadow")));

    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) { loaded = ok; });
    page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    ASSERT_TRUE(waitFor([&] { return loaded; }, 60000));
    // Another look than before, so that the old page's last picture is not taken for the new page's.
    wear(QStringLiteral("lens-crimson"));
    EXPECT_TRUE(reader.waitForCentre(second, 40, 10000))
        << "centre " << reader.pixel(640, 360).name().toStdString() << "\n"
        << app.statusTexts().join('\n').toStdString();
    expectTheLookHolds(reader, second, std::chrono::seconds(10));
}

// Anyone on the session bus may post "VELMORA.CAMERA.WANT-TO-WATCH"; each that reaches the relay makes the
// page offer on a new connection of its own. One of them took the look off the camera a few seconds after
// it was answered, and a flood kept it off.
class OutsideWantToWatch : public PageToCameraFixture, public ::testing::WithParamInterface<int> {
protected:
    OutsideWantToWatch() : PageToCameraFixture(true) {}
};

TEST_P(OutsideWantToWatch, LeavesTheLookOnTheCameraInEveryFrame) {
    const int strangersSignals = GetParam();
    const QColor look = lensColour(QStringLiteral("lens-meadow"));
    test::CameraReader reader;
    ASSERT_NO_FATAL_FAILURE(showTheLookOnTheCamera(reader, QStringLiteral("lens-meadow")));
    ASSERT_TRUE(waitFor([&] { return answersFromMain() >= 1; }));

    auto wantsFromMain = [&] {
        int n = 0;
        for (const auto& entry : standin.signalingLog())
            n += entry[QStringLiteral("from")].toString() == QLatin1String("main") &&
                 entry[QStringLiteral("type")].toString() == QLatin1String("want-to-watch");
        return n;
    };
    const int before = wantsFromMain();
    const int answersBefore = answersFromMain();
    const int messagesBefore = int(standin.signalingLog().size());
    {
        QDBusConnection stranger = QDBusConnection::connectToBus(
            QString::fromStdString(test::TestEnvironment::busAddress()), QStringLiteral("stranger"));
        platform::DistributedNotificationCenter strangerCenter(stranger);
        for (int i = 0; i < strangersSignals; ++i)
            strangerCenter.post(QStringLiteral("VELMORA.CAMERA.WANT-TO-WATCH"));
        // Answered after all of them: the bus has routed every one.
        stranger.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }
    // The signal is taken (one of a flood at least reaches the relay), the page offers anew, the extension
    // answers; from then on the look stays on the camera.
    ASSERT_TRUE(waitFor([&] { return wantsFromMain() > before; }, 60000));
    ASSERT_TRUE(waitFor([&] { return answersFromMain() > answersBefore; }, 60000))
        << app.statusTexts().join('\n').toStdString();
    expectTheLookHolds(reader, look, std::chrono::seconds(30));
    // And it is the page's live picture, not the last one a dead link left in the camera: a look the page
    // puts on now reaches the camera.
    const QColor next = lensColour(QStringLiteral("lens-crimson"));
    wear(QStringLiteral("lens-crimson"));
    EXPECT_TRUE(reader.waitForCentre(next, 40, 10000))
        << "centre " << reader.pixel(640, 360).name().toStdString() << "\n"
        << app.statusTexts().join('\n').toStdString();
    // What the signals made the extension send stays a handful, not thousands.
    const int sent = int(standin.signalingLog().size()) - messagesBefore;
    EXPECT_LE(wantsFromMain() - before, 5);
    EXPECT_LE(sent, 200) << sent << " messages through the relay";
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The page's own picture against what the camera serves, connection after connection, with the codec the
// page is told to offer. Each connection the page sends at another resolution, as a loaded sender does: a
// converter that guessed the colours from the picture's height gave the same look two colourings.
class ColoursOnEveryConnect : public PageToCameraFixture, public ::testing::WithParamInterface<const char*> {
protected:
    ColoursOnEveryConnect() : PageToCameraFixture(false) {}

    QVariant run(const QString& script) {
        QVariant value;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& result) {
            value = result;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 10000)) << script.toStdString();
        return value;
    }

    // A snapshot of the page: the canvas it streams, read at a point.
    QColor pageSnapshot(QPoint at) {
        const QVariantList rgb =
            run(QStringLiteral("Array.from(document.getElementById('stage').getContext('2d')"
                               ".getImageData(%1, %2, 1, 1).data)")
                    .arg(at.x())
                    .arg(at.y()))
                .toList();
        return rgb.size() >= 3 ? QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()) : QColor();
    }
};

TEST_P(ColoursOnEveryConnect, TheCameraServesTheSnapshotsColoursOnEveryConnection) {
    const QString codec = QString::fromLatin1(GetParam());
    const QString lensId = QStringLiteral("lens-sunflower");
    const QColor look = lensColour(lensId);
    openPageWearing(lensId);
    run(QStringLiteral("window.velmoraStandin.codec = '%1'").arg(codec));
    startExtension();
    // The look's middle and the camera's picture beside it.
    const QPoint points[] = {{640, 400}, {140, 620}};
    constexpr int fewLevels = 8;
    for (int connection = 0; connection < 10; ++connection) {
        const double scale = connection % 2 ? 1.5 : 1.0;
        run(QStringLiteral("window.velmoraStandin.scaleDownBy = %1").arg(scale));
        const int offers = run(QStringLiteral("window.velmoraStandin.offers")).toInt();
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(waitFor(
            [&] { return run(QStringLiteral("window.velmoraStandin.offers")).toInt() > offers; }, 60000));
        QStringList offered = run(QStringLiteral("window.velmoraStandin.offeredCodecs")).toStringList();
        offered.removeDuplicates(); // one entry for each profile
        if (offered != QStringList{codec})
            GTEST_SKIP() << "the web engine offers " << offered.join(',').toStdString() << ", not only "
                         << codec.toStdString();
        ASSERT_TRUE(reader.waitForCentre(look, 40, 90000)) << "connection " << connection << "\n"
                                                           << app.statusTexts().join('\n').toStdString();
        for (const QPoint& at : points) {
            QColor served, snapshot;
            const bool same = waitFor(
                [&] {
                    served = reader.pixel(at.x(), at.y());
                    snapshot = pageSnapshot(at);
                    return test::closeTo(served, snapshot, fewLevels);
                },
                15000);
            EXPECT_TRUE(same) << codec.toStdString() << ", connection " << connection << " (sent at 1/"
                              << scale << "), at " << at.x() << "," << at.y() << ": served " << served.red()
                              << "," << served.green() << "," << served.blue() << ", the page "
                              << snapshot.red() << "," << snapshot.green() << "," << snapshot.blue();
        }
        const int disconnects = int(app.statusTexts().count(QStringLiteral("⚠️ did Disconnect WebRTC")));
        reader.stop();
        ASSERT_TRUE(waitFor([&] {
            return app.statusTexts().count(QStringLiteral("⚠️ did Disconnect WebRTC")) > disconnects;
        })) << "connection "
            << connection;
    }
}

INSTANTIATE_TEST_SUITE_P(Codec, ColoursOnEveryConnect, ::testing::Values("VP8", "H264"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(LensChange, OutsideWantToWatch, ::testing::Values(1, 1000),
                         [](const auto& info) { return info.param == 1 ? "One" : "AThousand"; });

INSTANTIATE_TEST_SUITE_P(Start, PageToCamera,
                         ::testing::Values(StartCase{"ByTheApplication", true},
                                           StartCase{"ByTheCameraClient", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
