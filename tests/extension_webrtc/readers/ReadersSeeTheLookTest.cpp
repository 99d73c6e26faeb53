#include "app/shared/SnapLensWebObject.h"
#include "app/webcamera/WebCameraHooks.h"
#include "app/webcamera/WebView.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/extension_webrtc/PageAndExtension.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <list>
#include <random>

using namespace velmora;
using test::waitFor;

namespace {

const QString meadow = QStringLiteral("lens-meadow");
const QString starting = QStringLiteral("🟡 CameraStreamSource STARTING WEBRTC");
const QString connected = QStringLiteral("✅ WebRTC is connected");

// Readers that come and go around the page, the extension program and PipeWire: whatever they did before, a
// reader that then reads for 20 s sees the page's look within them.
class ReadersSeeTheLook : public test::PageAndExtension {
protected:
    ReadersSeeTheLook() : PageAndExtension(QStringLiteral("5B1F0E4C-0000-4000-8000-00000000E2E1")) {}

    // The extension's first answer to the page is lost on the way: the page never has it, no link comes
    // up, and the session must be started again for the look to come.
    void loseTheFirstAnswer() {
        standin.scriptFault(QJsonObject{{"path", "/signaling/main/answer"}, {"drop", true}});
    }

    // A reader that starts now and reads for 20 s sees the look within them.
    void expectAReaderSeesTheLook() {
        const QColor look = lensColour(meadow);
        ASSERT_TRUE(look.isValid());
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        EXPECT_TRUE(reader.waitForCentre(look, 40, 20000))
            << "centre " << reader.pixel(640, 360).name().toStdString() << " after " << reader.frames()
            << " frames\n"
            << app.statusTexts().join('\n').toStdString();
    }

    // Lets the event loop run for this long: the pace of readers that come and go, not a wait for a state.
    static void pass(std::chrono::milliseconds time) {
        QDeadlineTimer until(time);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

// Short readers probe the camera with the setting off: each leaves as soon as its start is counted, mostly
// before the session it asked for has started, and that session's kill finds none to end. The next reader's
// session, whose first answer is lost, must still be started again when its watchdog ends it.
TEST_F(ReadersSeeTheLook, AfterProbesThatLeftBeforeTheirSessionAndALostFirstAnswer) {
    suite->set(QStringLiteral("startCameraOnLaunch"), false);
    openPageWearing(meadow);
    startExtension();
    for (int probe = 0; probe < 3; ++probe) {
        const int before = int(app.statusTexts().size());
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(waitFor([&] { return app.statusTexts().mid(before).contains(starting); }));
        reader.stop();
        ASSERT_TRUE(waitFor([&] { return app.statusTexts().mid(before).filter("STOPPING").size() > 0; }));
    }
    loseTheFirstAnswer();
    expectAReaderSeesTheLook();
}

// PipeWire restarted three times under two readers before the application's first run (the setting not yet
// written: off), then the application starts: it writes the setting and asks for the session once the page
// has its look, and the first answer is lost.
TEST_F(ReadersSeeTheLook, AfterPipeWireRestartsUnderReadersBeforeTheApplicationStarts) {
    startExtension();
    for (int restart = 0; restart < 3; ++restart) {
        // Programs of their own, as a person runs them: PipeWire ends under them.
        std::list<test::ClientProcess> readers;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(readers
                            .emplace_back(QStringLiteral("pipewiresrc target-object=velmora-camera ! "
                                                         "videoconvert ! identity silent=false ! fakesink"))
                            .start())
                << "restart " << restart;
        for (auto& reader : readers)
            ASSERT_TRUE(reader.waitForFrames(1)) << "restart " << restart;
        pipewire.kill();
        readers.clear();
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera")))
            << "restart " << restart;
    }
    suite->set(QStringLiteral("startCameraOnLaunch"), true);
    openPageWearing(meadow);
    loseTheFirstAnswer();
    app.post(QStringLiteral("VELMORA.CAMERA.RESTART-WEBRTC"));
    expectAReaderSeesTheLook();
}

// Readers come and go every 1 to 3 s for three minutes on the setting off, each starting and ending a
// session of its own, some of them overlapping; then one stays and sees the look.
TEST_F(ReadersSeeTheLook, AfterThreeMinutesOfReadersComingAndGoing) {
    suite->set(QStringLiteral("startCameraOnLaunch"), false);
    openPageWearing(meadow);
    startExtension();
    std::mt19937 pick(20261217);
    std::uniform_int_distribution<int> lifetime(1000, 3000);
    std::list<std::pair<test::CameraReader, QDeadlineTimer>> readers;
    QDeadlineTimer end(std::chrono::minutes(3));
    QDeadlineTimer nextStart(0);
    int started = 0;
    while (!end.hasExpired()) {
        if (nextStart.hasExpired()) {
            auto& [reader, until] = readers.emplace_back();
            ASSERT_TRUE(reader.start()) << "reader " << started;
            until = QDeadlineTimer(std::chrono::milliseconds(lifetime(pick)));
            nextStart = QDeadlineTimer(std::chrono::milliseconds(lifetime(pick)));
            ++started;
        }
        readers.remove_if([](auto& entry) {
            if (!entry.second.hasExpired())
                return false;
            entry.first.stop();
            return true;
        });
        pass(std::chrono::milliseconds(100));
    }
    readers.clear();
    expectAReaderSeesTheLook();
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The extension program crashes (SIGKILL) under the look of the application's own web camera view and its
// user service starts it again, three times in a row, with a reader reading at each crash or none. The reader
// at the crash gets nothing more from the node that went; a reader of the new camera node must see the look.
// The new copy has no session: the view, seeing the extension's bus name taken again, asks it for the look
// as at its first look (paced, which these crashes, seconds apart, do not reach). With no reader, the
// session comes up before anyone reads.
class AfterExtensionCrashes : public ReadersSeeTheLook, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        delete window;
        WebCameraHooks::reset();
        // The next case's application side takes the name again.
        platform::DistributedNotificationCenter::shared().releaseOwnName();
        ReadersSeeTheLook::TearDown();
    }

    // The application's web camera view on the stand-in page, wearing the look, with the application's bus
    // name: what reaches the extension from here on is the view's own doing.
    void openViewWearing(const QString& lensId) {
        WebCameraHooks::reset();
        auto& hooks = WebCameraHooks::shared();
        hooks.openInBrowser = [](const QString&) {};
        hooks.showAlert = [](const QString&) { return true; };
        hooks.log = [](WebCameraHooks::LogStatus, const QObject*, int, const char*, const QString& message) {
            std::fprintf(stderr, "view: %s\n", qPrintable(message));
        };
        platform::AppConfig::shared().reload();
        app.releaseName();
        ASSERT_TRUE(platform::DistributedNotificationCenter::shared().setOwnProgram(
            platform::DistributedNotificationCenter::Program::Application));
        int asked = 0, worn = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(contract::notification::setFirstProductAsSelected, &observers,
                           [&](const platform::Notification&) { ++asked; });
        center.addObserver(contract::notification::enableVelmoraLook, &observers,
                           [&](const platform::Notification&) { ++worn; });
        const auto forget = qScopeGuard([&] { center.removeObservers(&observers); });
        window = new QWidget;
        window->resize(960, 540);
        window->show();
        auto* view = new WebView(window);
        view->setGeometry(0, 0, 960, 540);
        view->show();
        ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded() && asked > 0; }, 90000));
        SnapLensWebObject lens;
        lens.id = lensId;
        center.post(contract::notification::applyLens, lens);
        ASSERT_TRUE(waitFor([&] { return worn > 0; }, 90000));
    }

    void crashAndStartAgain() {
        // QProcess's own: a program that has ended and been reaped has id 0, and a kill(0) ends this whole
        // process group.
        program.kill();
        ASSERT_TRUE(program.waitForFinished(30000));
        // Its node goes with it; the new copy's node is the one waited for then.
        ASSERT_TRUE(waitFor([] {
            return !test::PipeWireFixture::list(QStringLiteral("Node"))
                        .contains(QStringLiteral("node.name = \"velmora-camera\""));
        }));
        ASSERT_NO_FATAL_FAILURE(startExtension());
    }

    QWidget* window = nullptr;
    QObject observers;
};

TEST_P(AfterExtensionCrashes, TheLookComesBackOnTheNewCamera) {
    const bool reading = GetParam();
    const QColor look = lensColour(meadow);
    // The application's default: only its ask starts a session, never a reader's start.
    suite->set(QStringLiteral("startCameraOnLaunch"), true);
    ASSERT_NO_FATAL_FAILURE(openViewWearing(meadow));
    ASSERT_NO_FATAL_FAILURE(startExtension());
    std::unique_ptr<test::CameraReader> reader;
    for (int crash = 0; crash <= 3; ++crash) {
        QElapsedTimer sinceTheNode;
        if (crash > 0) {
            if (!reading)
                reader.reset();
            const qsizetype connectedBefore = app.statusTexts().count(connected);
            ASSERT_NO_FATAL_FAILURE(crashAndStartAgain()) << "crash " << crash;
            sinceTheNode.start();
            if (!reading) {
                ASSERT_TRUE(
                    waitFor([&] { return app.statusTexts().count(connected) > connectedBefore; }, 60000))
                    << "crash " << crash << "\n"
                    << app.statusTexts().join('\n').toStdString();
            }
        }
        // In the reading case it reads on across the next crash.
        reader = std::make_unique<test::CameraReader>();
        ASSERT_TRUE(reader->start());
        ASSERT_TRUE(reader->waitForCentre(look, 40, 60000))
            << "crash " << crash << ": centre " << reader->pixel(640, 360).name().toStdString() << "\n"
            << app.statusTexts().join('\n').toStdString();
        if (crash > 0)
            std::printf("crash %d: the look %.1f s after the new camera node\n", crash,
                        double(sinceTheNode.elapsed()) / 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Crashes, AfterExtensionCrashes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Reading" : "Idle"; });

} // namespace
