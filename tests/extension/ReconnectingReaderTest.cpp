// A reader that names no format and lets the session manager link it again (no "do not reconnect"), on the
// extension program with a private PipeWire and WirePlumber: it is served, and so is every later reader of
// the camera, whether or not the session manager goes on linking, through the program ending under them (a
// crash or a quit) and coming back.
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <algorithm>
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

// The objects of one kind that `pw-cli ls` lists with all of these properties (`key = "value"` lines), by id.
QStringList listedIds(const QString& type, const QStringList& properties) {
    QStringList ids;
    // "id N, type PipeWire:Interface:Node/3" opens each object; its properties follow.
    for (const QString& object : test::PipeWireFixture::list(type).split(QStringLiteral("\tid "))) {
        if (std::all_of(properties.begin(), properties.end(),
                        [&](const QString& property) { return object.contains(property); }))
            ids << object.section(QLatin1Char(','), 0, 0).trimmed();
    }
    return ids;
}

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

// A session whose session manager links nothing, by its own setting: WirePlumber 0.4's jam after a
// no-format reader comes at a moment the test does not choose, and a session manager that still links
// would race the program for the same readers. Metadata and restore-stream state are there as usual.
class ASessionWhoseLinkingStopped : public ProgramInPrivateSession {
protected:
    void SetUp() override {
        const QString folder =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/wireplumber/policy.lua.d");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Read before the stock 90-enable-all.lua, which enables the policy unless this says no.
        policyOff_.setFileName(folder + QStringLiteral("/50-velmora-test-no-linking.lua"));
        ASSERT_TRUE(policyOff_.open(QIODevice::WriteOnly));
        policyOff_.write("default_policy.enabled = false\n");
        policyOff_.close();
        ProgramInPrivateSession::SetUp();
    }
    void TearDown() override {
        ProgramInPrivateSession::TearDown();
        policyOff_.remove();
    }

private:
    QFile policyOff_;
};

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
    // The session manager can link a reader to the shared node once its port is listed: held still before,
    // the program would leave the reader with no target the session manager can link.
    QString shared;
    ASSERT_TRUE(waitFor([&] {
        const QStringList ids =
            listedIds(QStringLiteral("Node"), {QStringLiteral("node.name = \"velmora-camera-any-format\""),
                                               QStringLiteral("object.path = \"velmora-camera\"")});
        shared = ids.value(0);
        return !shared.isEmpty() &&
               !listedIds(QStringLiteral("Port"), {QStringLiteral("node.id = \"%1\"").arg(shared),
                                                   QStringLiteral("port.direction = \"out\"")})
                    .isEmpty();
    }));

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGSTOP), 0);
    ReconnectingReader reader;
    ASSERT_TRUE(reader.start());
    // With the program held, the session manager's link from the shared node is made before any target of
    // the program's can be.
    ASSERT_TRUE(waitFor([&] {
        return !listedIds(QStringLiteral("Link"), {QStringLiteral("link.output.node = \"%1\"").arg(shared)})
                    .isEmpty();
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

// A session whose linking stopped, as WirePlumber 0.4's does once a reconnecting reader that names no format
// came while no program ran (the README says so; here no one links by the session manager's own setting):
// the program links the readers that name the camera itself, a reader that waited for it, readers that come
// later in the README's forms and, after a crash, the readers that allow reconnecting.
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

using ASessionManagerThatLinksLate = ProgramInPrivateSession;

// A session manager that starts only after the program linked a reader itself links that reader too: the
// program lets go of its own link and takes the session manager's over as any other, so the reader reads on
// with one link at a time (two links into its port are more than a PipeWire 0.3.65 client survives).
TEST_F(ASessionManagerThatLinksLate, leavesTheReaderOneLink) {
    pipewire.stopSessionManager();
    startProgram();
    ReconnectingReader reader{QStringLiteral("Video")};
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(3)) << "the program did not link a reader no one linked";
    QString readerNode;
    ASSERT_TRUE(waitFor([&] {
        // The session's only reading stream of video.
        readerNode =
            listedIds(QStringLiteral("Node"), {QStringLiteral("media.class = \"Stream/Input/Video\"")})
                .value(0);
        return !readerNode.isEmpty();
    }));
    const auto linksIn = [&] {
        return listedIds(QStringLiteral("Link"), {QStringLiteral("link.input.node = \"%1\"").arg(readerNode)})
            .size();
    };

    ASSERT_TRUE(pipewire.startSessionManager()) << pipewire.lastError().toStdString();
    EXPECT_TRUE(reader.waitForFrames(reader.frames() + 10)) << "the reader stopped with a session manager";
    EXPECT_TRUE(waitFor([&] { return linksIn() == 1; })) << linksIn() << " links into the reader";
    EXPECT_TRUE(reader.waitForFrames(reader.frames() + 10));
    EXPECT_EQ(linksIn(), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, AReconnectingReaderThatNamesNoFormat,
                         ::testing::Values(Ending{"crash", SIGKILL}, Ending{"quit", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
