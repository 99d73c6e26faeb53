// A reader that names no format and lets the session manager link it again (no "do not reconnect"), on the
// extension program with a private PipeWire and WirePlumber: it is served, and so is every later reader of
// the camera, whether or not the session manager goes on linking, through the program ending under them (a
// crash or a quit) and coming back.
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QScopeGuard>
#include <csignal>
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

// The extension program in a private PipeWire and WirePlumber.
class ProgramInPrivateSession : public ::testing::Test {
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

class AReconnectingReaderThatNamesNoFormat : public ProgramInPrivateSession,
                                             public ::testing::WithParamInterface<Ending> {};
using ASessionWhoseLinkingStopped = ProgramInPrivateSession;

// Every reader is served once such a reader came, and through the program ending under them (a crash or a
// quit) and coming back: a reader waiting for the camera that comes after it, one that waits while the
// program is away (both allow reconnecting and have a media type, so only the session manager's rescan or
// the program links them again), the reader itself, and readers in the README's forms that come later.
// The program points the reader at its target through the session's metadata as the reader is listed, in a
// race with the session manager's own handling of it, which on a loaded machine the session manager now and
// then wins and then links no new stream for the rest of the session (the README says so): the program then
// links the readers that name the camera itself, so one session serves them whoever won.
TEST_P(AReconnectingReaderThatNamesNoFormat, leavesEveryLaterReaderServedThroughARestart) {
    startProgram();
    ReconnectingReader noFormat;
    ASSERT_TRUE(noFormat.start());
    ASSERT_TRUE(noFormat.waitForFrames(3));
    ReconnectingReader waiting{QStringLiteral("Video")};
    ASSERT_TRUE(waiting.start());
    EXPECT_TRUE(waiting.waitForFrames(3)) << "a reader of the camera after it was not served";
    {
        ClientProcess beside{QString::fromLatin1(kConverterForm)};
        ASSERT_TRUE(beside.start());
        EXPECT_TRUE(beside.waitForFrames(3)) << beside.output().right(3000).toStdString();
    }

    endProgram(GetParam().signal);
    ReconnectingReader waitingMeanwhile{QStringLiteral("Video")};
    ASSERT_TRUE(waitingMeanwhile.start());
    startProgram();
    EXPECT_TRUE(waitingMeanwhile.waitForFrames(3)) << "a reader waiting for the camera was never served";
    EXPECT_TRUE(waiting.waitForFrames(waiting.frames() + 3)) << "the reader of the camera did not resume";
    EXPECT_TRUE(noFormat.waitForFrames(noFormat.frames() + 3))
        << "the reader that names no format did not resume";

    for (const char* form : {kConverterForm, kNoFormatForm}) {
        ClientProcess later{QString::fromLatin1(form)};
        ASSERT_TRUE(later.start());
        EXPECT_TRUE(later.waitForFrames(3)) << form << "\n" << later.output().right(3000).toStdString();
    }
    ReconnectingReader laterNoFormat;
    ASSERT_TRUE(laterNoFormat.start());
    EXPECT_TRUE(laterNoFormat.waitForFrames(3));
    ReconnectingReader laterWaiting{QStringLiteral("Video")};
    ASSERT_TRUE(laterWaiting.start());
    EXPECT_TRUE(laterWaiting.waitForFrames(3));
}

// The session manager linking such a reader before it took the target the program gave (the program held
// still meanwhile, as a loaded machine may hold it): the reader is served all the same and the program says
// that the session manager may have stopped linking; a reader of the camera that comes later is served too.
TEST(AReconnectingReaderThatNamesNoFormatLinkedFirstBySessionManager, isServedAndSoIsALaterReader) {
    test::PipeWireFixture pipewire;
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
    ASSERT_TRUE(program.waitForStarted());
    auto cleanup = qScopeGuard([&] {
        ::kill(pid_t(program.processId()), SIGCONT);
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(10000);
    });
    ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera-any-format")));

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGSTOP), 0);
    ReconnectingReader reader;
    ASSERT_TRUE(reader.start());
    // The only link a fresh session makes here is the session manager's, from the shared node to the reader.
    ASSERT_TRUE(waitFor([] {
        return test::PipeWireFixture::list(QStringLiteral("Link"))
            .contains(QLatin1String("link.output.node"));
    }));
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGCONT), 0);

    EXPECT_TRUE(reader.waitForFrames(3));
    QByteArray output;
    EXPECT_TRUE(waitFor([&] {
        output += program.readAll();
        return output.contains("before it took the target the camera gave it");
    })) << output.toStdString();

    ReconnectingReader later{QStringLiteral("Video")};
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(later.waitForFrames(3)) << (output + program.readAll()).toStdString();
    ClientProcess laterProcess{QString::fromLatin1(kConverterForm)};
    ASSERT_TRUE(laterProcess.start());
    EXPECT_TRUE(laterProcess.waitForFrames(3)) << laterProcess.output().right(3000).toStdString();
    EXPECT_TRUE(reader.waitForFrames(reader.frames() + 3));
}

// WirePlumber 0.4 stops linking for the rest of the session when a reconnecting reader that names no format
// comes while no program runs (the README says so). The program links the readers that name the camera
// itself: a reader that waited for it, readers that come later in the README's forms, and, after a crash,
// the readers that allow reconnecting.
TEST_F(ASessionWhoseLinkingStopped, stillServesEveryReaderThatNamesTheCamera) {
    ReconnectingReader noFormat;
    ASSERT_TRUE(noFormat.start());
    ReconnectingReader waiting{QStringLiteral("Video")};
    ASSERT_TRUE(waiting.start());
    startProgram();
    EXPECT_TRUE(waiting.waitForFrames(3)) << "a reader waiting for the camera was never served";
    EXPECT_TRUE(noFormat.waitForFrames(3));
    for (const char* form : {kConverterForm, kNoFormatForm}) {
        ClientProcess later{QString::fromLatin1(form)};
        ASSERT_TRUE(later.start());
        EXPECT_TRUE(later.waitForFrames(3)) << form << "\n" << later.output().right(3000).toStdString();
    }

    endProgram(SIGKILL);
    startProgram();
    EXPECT_TRUE(waiting.waitForFrames(waiting.frames() + 3)) << "the reader of the camera did not resume";
    EXPECT_TRUE(noFormat.waitForFrames(noFormat.frames() + 3));
    ClientProcess later{QString::fromLatin1(kConverterForm)};
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(later.waitForFrames(3)) << later.output().right(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, AReconnectingReaderThatNamesNoFormat,
                         ::testing::Values(Ending{"crash", SIGKILL}, Ending{"quit", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
