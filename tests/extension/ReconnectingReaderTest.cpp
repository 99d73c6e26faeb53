// A reader that names no format and lets the session manager link it again (no "do not reconnect"), on the
// extension program with a private PipeWire and WirePlumber: it is served, the session manager goes on
// linking every later reader, and after the program ends under it (a crash or a quit) and comes back, the
// reader resumes and a reader that was waiting for the camera meanwhile is linked to it.
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace velmora;
using velmora::test::ClientProcess;
using velmora::test::ReconnectingReader;
using velmora::test::waitFor;

namespace {

constexpr const char* kConverterForm =
    "pipewiresrc target-object=velmora-camera ! videoconvert ! identity silent=false ! fakesink";
constexpr const char* kNoFormatForm =
    "pipewiresrc target-object=velmora-camera ! identity silent=false ! fakesink";

struct Ending {
    const char* name;
    int signal;
};

void PrintTo(const Ending& ending, std::ostream* os) {
    *os << ending.name;
}

class AReconnectingReaderThatNamesNoFormat : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override { ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString(); }
    void TearDown() override {
        stopProgram();
        pipewire.stop();
    }

    void startProgram() {
        stopProgram();
        program = std::make_unique<QProcess>();
        program->setProcessChannelMode(QProcess::ForwardedChannels);
        program->start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
        ASSERT_TRUE(program->waitForStarted());
        ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera")));
    }
    // Ends the program with this signal and waits until its camera is gone from PipeWire.
    void endProgram(int signal) {
        ASSERT_EQ(::kill(pid_t(program->processId()), signal), 0);
        ASSERT_TRUE(program->waitForFinished(20000));
        ASSERT_TRUE(waitFor([] {
            return !test::PipeWireFixture::list(QStringLiteral("Node"))
                        .contains(QLatin1String("node.name = \"velmora-camera\""));
        }));
    }
    void stopProgram() {
        if (!program || program->state() == QProcess::NotRunning)
            return;
        program->terminate();
        if (!program->waitForFinished(10000))
            program->kill();
        program->waitForFinished(10000);
    }

    test::PipeWireFixture pipewire;
    std::unique_ptr<QProcess> program;
};

// The session manager keeps linking readers once such a reader came: a reader that waits for the camera
// while the program is away (it allows reconnecting and has a media type, so only the session manager's
// rescan when the camera comes back links it) gets frames, the reader itself resumes on the new camera,
// and readers in the README's forms that come later read.
// The program points the reader at its target through the session's metadata as the reader is listed, in a
// race with the session manager's own handling of it, which on a loaded machine the session manager now and
// then wins (the README says so): each try runs in a fresh PipeWire and session manager, up to three. Before
// the program pointed such readers, every try failed.
TEST_P(AReconnectingReaderThatNamesNoFormat, leavesTheSessionLinkingEveryLaterReaderThroughARestart) {
    std::unique_ptr<ReconnectingReader> noFormat;
    std::unique_ptr<ReconnectingReader> waiting;
    int tries = 0;
    bool linked = false;
    while (!linked && tries < 3) {
        ++tries;
        if (tries > 1) {
            stopProgram();
            noFormat.reset();
            waiting.reset();
            pipewire.stop();
            ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        }
        startProgram();
        noFormat = std::make_unique<ReconnectingReader>();
        ASSERT_TRUE(noFormat->start());
        ASSERT_TRUE(noFormat->waitForFrames(3));
        {
            ClientProcess beside{QString::fromLatin1(kConverterForm)};
            ASSERT_TRUE(beside.start());
            EXPECT_TRUE(beside.waitForFrames(3)) << beside.output().right(3000).toStdString();
        }
        endProgram(GetParam().signal);
        waiting = std::make_unique<ReconnectingReader>(QStringLiteral("Video"));
        ASSERT_TRUE(waiting->start());
        startProgram();
        linked = waiting->waitForFrames(3);
    }
    std::printf("the waiting reader was linked in try %d of %d\n", tries, 3);
    ASSERT_TRUE(linked) << "a reader waiting for the camera was never linked, in " << tries << " tries";
    const int before = noFormat->frames();
    EXPECT_TRUE(noFormat->waitForFrames(before + 3)) << "the reader that names no format did not resume";

    for (const char* form : {kConverterForm, kNoFormatForm}) {
        ClientProcess later{QString::fromLatin1(form)};
        ASSERT_TRUE(later.start());
        EXPECT_TRUE(later.waitForFrames(3)) << form << "\n" << later.output().right(3000).toStdString();
    }
    ReconnectingReader laterNoFormat;
    ASSERT_TRUE(laterNoFormat.start());
    EXPECT_TRUE(laterNoFormat.waitForFrames(3));
    EXPECT_TRUE(waiting->waitForFrames(waiting->frames() + 3));
}

INSTANTIATE_TEST_SUITE_P(Endings, AReconnectingReaderThatNamesNoFormat,
                         ::testing::Values(Ending{"crash", SIGKILL}, Ending{"quit", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
