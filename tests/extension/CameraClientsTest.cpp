// The camera as people meet it: the extension program serving its placeholder on a private PipeWire and
// WirePlumber, read by GStreamer camera clients in processes of their own, in the forms people type.
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

using namespace velmora;
using velmora::test::ClientProcess;
using velmora::test::waitFor;

namespace {

class ProgramOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString(); }
    void TearDown() override {
        stopProgram();
        pipewire.stop();
    }

    void startProgram() {
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera")));
    }
    void stopProgram() {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(10000);
    }
    // What the program wrote so far.
    QString programLog() {
        log += QString::fromUtf8(program.readAll());
        return log;
    }

    test::PipeWireFixture pipewire;
    QProcess program;
    QString log;
};

// `pw-cli` with these arguments against the test's PipeWire: whether it ran and succeeded.
bool pwCli(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral("pw-cli"), arguments);
    return cli.waitForFinished(10000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
}

// The id of the node with this node.name, empty when there is none.
QString nodeId(const QString& name) {
    // "id 42, type PipeWire:Interface:Node/3" heads each node's properties.
    const QString nodes = test::PipeWireFixture::list(QStringLiteral("Node"));
    const qsizetype at = nodes.indexOf(QStringLiteral("node.name = \"%1\"").arg(name));
    const qsizetype head = at < 0 ? -1 : nodes.lastIndexOf(QStringLiteral("\tid "), at);
    return head < 0 ? QString() : nodes.mid(head + 4, nodes.indexOf(QLatin1Char(','), head) - head - 4);
}

struct ClientForm {
    const char* name;
    const char* description; // %1 is the camera's node name
    bool needsDisplay;
    const char* second = nullptr; // the reader that joins; a converter client when not given
};

constexpr const char* kConverterForm =
    "pipewiresrc target-object=velmora-camera ! videoconvert ! identity silent=false ! fakesink";
constexpr const char* kNoFormatForm =
    "pipewiresrc target-object=velmora-camera ! identity silent=false ! fakesink";

void PrintTo(const ClientForm& c, std::ostream* os) {
    *os << c.name;
}

class EveryClientGetsFrames : public ProgramOnPipeWire, public ::testing::WithParamInterface<ClientForm> {};

// Each form reads the camera, and a second reader that joins while it runs gets frames too, without
// taking the camera from the first.
TEST_P(EveryClientGetsFrames, andASecondReaderAtTheSameTime) {
    if (GetParam().needsDisplay && qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    startProgram();
    ClientProcess first(QString::fromLatin1(GetParam().description).arg(QStringLiteral("velmora-camera")));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForFrames(3)) << first.output().right(3000).toStdString();
    ClientProcess second(QString::fromLatin1(GetParam().second ? GetParam().second : kConverterForm));
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.waitForFrames(3)) << second.output().right(3000).toStdString();
    const int before = first.frames();
    EXPECT_TRUE(first.waitForFrames(before + 3)) << first.output().right(3000).toStdString();
    EXPECT_TRUE(second.waitForFrames(second.frames() + 3));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EveryClientGetsFrames,
    ::testing::Values(
        ClientForm{"readmeAutovideosink",
                   "pipewiresrc target-object=%1 ! videoconvert ! identity silent=false ! autovideosink",
                   true},
        ClientForm{"converterXimagesink",
                   "pipewiresrc target-object=%1 ! videoconvert ! identity silent=false ! ximagesink", true},
        ClientForm{"noFormat", "pipewiresrc target-object=%1 ! identity silent=false ! fakesink", false},
        ClientForm{"noFormatBesideAnother", "pipewiresrc target-object=%1 ! identity silent=false ! fakesink",
                   false, kNoFormatForm},
        ClientForm{"converterAnySink",
                   "pipewiresrc target-object=%1 ! videoconvert ! identity silent=false ! fakesink", false},
        ClientForm{
            "exactFormatThroughConverter",
            "pipewiresrc target-object=%1 ! videoconvert ! video/x-raw,format=BGRA ! identity silent=false ! "
            "fakesink",
            false},
        ClientForm{"anyRawVideo",
                   "pipewiresrc target-object=%1 ! video/x-raw ! identity silent=false ! fakesink", false},
        ClientForm{"exactFormat",
                   "pipewiresrc target-object=%1 ! video/x-raw,format=BGRA,width=1280,height=720 ! identity "
                   "silent=false ! fakesink",
                   false},
        ClientForm{
            "videoTypeNoFormat",
            "pipewiresrc target-object=%1 stream-properties=props,media.type=Video ! identity silent=false ! "
            "fakesink",
            false},
        ClientForm{
            "captureCategoryNoFormat",
            "pipewiresrc target-object=%1 stream-properties=props,media.type=Video,media.category=Capture ! "
            "identity silent=false ! fakesink",
            false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The shared node for clients that name no format, and one node for each reader (whatever its form).
int anyFormatNodes() {
    return static_cast<int>(test::PipeWireFixture::list(QStringLiteral("Node"))
                                .count(QLatin1String("node.name = \"velmora-camera-any-format\"")));
}

// Clients that name no format take the camera's own format, several at a time, beside a client that names
// one; each reader has a node of its own while it reads, which goes when it leaves, and one that comes
// later reads too. None of these nodes is a second camera for programs that list cameras.
TEST_F(ProgramOnPipeWire, clientsThatNameNoFormatReadTogetherLeaveAndComeBack) {
    startProgram();
    const QString nodes = test::PipeWireFixture::list(QStringLiteral("Node"));
    EXPECT_EQ(nodes.count(QLatin1String("media.class = \"Video/Source\"")), 1) << nodes.toStdString();
    EXPECT_EQ(anyFormatNodes(), 1);

    ClientProcess named{QString::fromLatin1(kConverterForm)};
    ASSERT_TRUE(named.start());
    ASSERT_TRUE(named.waitForFrames(3)) << named.output().right(3000).toStdString();
    auto first = std::make_unique<ClientProcess>(QString::fromLatin1(kNoFormatForm));
    ClientProcess second{QString::fromLatin1(kNoFormatForm)};
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(second.start());
    for (ClientProcess* client : {first.get(), &second}) {
        ASSERT_TRUE(client->waitForFrames(3)) << client->output().right(3000).toStdString();
        EXPECT_TRUE(
            client->output().contains(QLatin1String("pipewiresrc0.GstPad:src: caps = video/x-raw, "
                                                    "format=(string)BGRA, width=(int)1280, height=(int)720")))
            << client->output().right(3000).toStdString();
    }
    EXPECT_EQ(anyFormatNodes(), 4);

    first.reset();
    EXPECT_TRUE(waitFor([] { return anyFormatNodes() == 3; }, 20000));
    ClientProcess third{QString::fromLatin1(kNoFormatForm)};
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitForFrames(3)) << third.output().right(3000).toStdString();
    EXPECT_TRUE(second.waitForFrames(second.frames() + 3));
    EXPECT_TRUE(named.waitForFrames(named.frames() + 3));

    second.stop();
    third.stop();
    EXPECT_TRUE(waitFor([] { return anyFormatNodes() == 2; }, 20000));
    EXPECT_TRUE(named.waitForFrames(named.frames() + 3));
    named.stop();
    EXPECT_TRUE(waitFor([] { return anyFormatNodes() == 1; }, 20000));
}

// Every form the README gives comes and goes five times, and a microphone is removed and another added: the
// program says nothing critical on its standard error (GLib's criticals are also fatal in it here).
TEST_F(ProgramOnPipeWire, clientsOfEveryFormAndMicrophonesComingAndGoingLeaveNoCritical) {
    startProgram();
    const char* const forms[] = {
        kConverterForm,
        "pipewiresrc target-object=velmora-camera ! video/x-raw,format=BGRA ! identity silent=false ! "
        "fakesink",
        "pipewiresrc target-object=velmora-camera ! video/x-raw,format={I420,BGRA} ! identity silent=false ! "
        "fakesink",
        "pipewiresrc target-object=velmora-camera stream-properties=props,media.type=Video ! identity "
        "silent=false ! fakesink",
        kNoFormatForm,
    };
    for (int round = 0; round < 5; ++round) {
        for (const char* form : forms) {
            ClientProcess client{QString::fromLatin1(form)};
            ASSERT_TRUE(client.start());
            // Here each comes as far as its format; whether each then reads is the business of the
            // cases above.
            ASSERT_TRUE(waitFor([&] {
                client.frames();
                return client.output().contains(QLatin1String("pipewiresrc0.GstPad:src: caps = video/x-raw"));
            })) << round
                << " " << form << "\n"
                << client.output().right(3000).toStdString();
        }
    }
    // A microphone as a sound server makes one: a node of the session's own until destroyed.
    auto addMicrophone = [&](const QString& name) {
        return pwCli({QStringLiteral("create-node"), QStringLiteral("adapter"),
                      QStringLiteral(
                          "{ factory.name=support.null-audio-sink node.name=%1 "
                          "media.class=Audio/Source/Virtual audio.position=[ FL FR ] object.linger=true }")
                          .arg(name)}) &&
               test::PipeWireFixture::waitForNode(name);
    };
    ASSERT_TRUE(addMicrophone(QStringLiteral("velmora-test-mic-one")));
    ASSERT_TRUE(pwCli({QStringLiteral("destroy"), nodeId(QStringLiteral("velmora-test-mic-one"))}));
    ASSERT_TRUE(waitFor([&] { return nodeId(QStringLiteral("velmora-test-mic-one")).isEmpty(); }));
    ASSERT_TRUE(addMicrophone(QStringLiteral("velmora-test-mic-two")));
    // The camera still serves after all of them.
    ClientProcess last{QString::fromLatin1(kConverterForm)};
    ASSERT_TRUE(last.start());
    ASSERT_TRUE(last.waitForFrames(3)) << last.output().right(3000).toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_FALSE(programLog().contains(QLatin1String("CRITICAL"))) << programLog().toStdString();
}

// PipeWire and WirePlumber killed under the running extension and started again, twice: the camera comes
// back by itself and a reader gets frames again. The time from PipeWire's start to the reader's first
// frame is printed; the goal is within 5 s, the wait here is generous so a busy machine does not fail it.
TEST_F(ProgramOnPipeWire, theCameraComesBackAfterPipeWireAndWirePlumberAreKilledAndRestarted) {
    startProgram();
    const QString form = QStringLiteral(
        "pipewiresrc target-object=velmora-camera ! videoconvert ! identity silent=false ! fakesink");
    {
        ClientProcess reader(form);
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(reader.waitForFrames(3));
    }
    for (int round = 1; round <= 2; ++round) {
        ClientProcess running(form);
        ASSERT_TRUE(running.start());
        ASSERT_TRUE(running.waitForFrames(2));
        pipewire.kill();
        running.stop();

        QElapsedTimer sincePipeWire;
        sincePipeWire.start();
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        const qint64 sessionReadyMs = sincePipeWire.elapsed();
        ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera"), 60000))
            << programLog().toStdString();
        const qint64 nodeMs = sincePipeWire.elapsed();
        ClientProcess reader(form);
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(reader.waitForFrames(1, 60000)) << reader.output().right(3000).toStdString();
        const qint64 frameMs = sincePipeWire.elapsed();
        std::printf(
            "restart %d: PipeWire and WirePlumber ready after %lld ms, camera node listed after %lld ms, "
            "first frame after %lld ms (goal 5000 ms)\n",
            round, static_cast<long long>(sessionReadyMs), static_cast<long long>(nodeMs),
            static_cast<long long>(frameMs));
        RecordProperty("restart" + std::to_string(round) + "_first_frame_ms", static_cast<int>(frameMs));
        EXPECT_TRUE(reader.waitForFrames(5));
        EXPECT_EQ(program.state(), QProcess::Running);
    }
    EXPECT_EQ(programLog().count(QLatin1String("lost the connection to PipeWire")), 2) << log.toStdString();
    EXPECT_EQ(programLog().count(QLatin1String("connected to PipeWire again")), 2) << log.toStdString();
}

} // namespace

namespace {

// A program that looks at the camera in one form and then opens it in another (a call program probing,
// then reading): the next reader, started the moment the last has gone, gets frames whatever the pair.
// Thirty-two readers in a row, more than a stream has buffers: each reader that left used to strand one
// of them, and from the ninth on the camera gave one frame and then nothing.
TEST_F(ProgramOnPipeWire, aReaderRightAfterAnotherLeftGetsFramesInEveryPairOfForms) {
    startProgram();
    const std::pair<const char*, const char*> forms[] = {
        {"converter", kConverterForm},
        {"noFormat", kNoFormatForm},
        {"videoTypeNoFormat",
         "pipewiresrc target-object=velmora-camera stream-properties=props,media.type=Video "
         "! identity silent=false ! fakesink"},
        {"formatList", "pipewiresrc target-object=velmora-camera ! video/x-raw,format={I420,BGRA} ! identity "
                       "silent=false ! fakesink"},
    };
    for (const auto& [firstName, firstForm] : forms) {
        for (const auto& [nextName, nextForm] : forms) {
            SCOPED_TRACE(std::string(firstName) + " then " + nextName);
            auto first = std::make_unique<ClientProcess>(QString::fromLatin1(firstForm));
            ASSERT_TRUE(first->start());
            ASSERT_TRUE(first->waitForFrames(3)) << first->output().right(3000).toStdString();
            first.reset();
            ClientProcess next{QString::fromLatin1(nextForm)};
            ASSERT_TRUE(next.start());
            ASSERT_TRUE(next.waitForFrames(3)) << next.output().right(3000).toStdString();
        }
    }
    EXPECT_FALSE(programLog().contains(QLatin1String("CRITICAL"))) << programLog().toStdString();
}

// Readers that overlap, so the camera is never without one: each joins while another reads, then the
// other leaves. Twelve hand-overs, more than the stream has buffers; the one that stays reads on after
// each departure, and each newcomer gets frames.
TEST_F(ProgramOnPipeWire, readersTakingTurnsWithoutAGapAllGetFrames) {
    startProgram();
    auto older = std::make_unique<ClientProcess>(QString::fromLatin1(kConverterForm));
    ASSERT_TRUE(older->start());
    ASSERT_TRUE(older->waitForFrames(3)) << older->output().right(3000).toStdString();
    for (int turn = 0; turn < 12; ++turn) {
        SCOPED_TRACE(turn);
        auto newer = std::make_unique<ClientProcess>(QString::fromLatin1(kConverterForm));
        ASSERT_TRUE(newer->start());
        ASSERT_TRUE(newer->waitForFrames(3)) << newer->output().right(3000).toStdString();
        older = std::move(newer);
        ASSERT_TRUE(older->waitForFrames(older->frames() + 3)) << older->output().right(3000).toStdString();
    }
}

} // namespace

namespace {

// What a camera node suspended by the session manager (after 5 s idle) or by hand does to a reader whose
// link is being made, or that reads: the reader gets frames all the same. Each reader starts on an idle
// camera; the Suspend goes out at these times after its start, while its link is made.
TEST_F(ProgramOnPipeWire, aReaderGetsFramesThroughASuspendSentWhileItConnects) {
    startProgram();
    const QString camera = nodeId(QStringLiteral("velmora-camera"));
    ASSERT_FALSE(camera.isEmpty());
    for (const int afterMs : {200, 320, 440, 560, 680, 800}) {
        SCOPED_TRACE(afterMs);
        ClientProcess reader{QString::fromLatin1(kConverterForm)};
        ASSERT_TRUE(reader.start());
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ASSERT_TRUE(
            pwCli({QStringLiteral("send-command"), camera, QStringLiteral("Suspend"), QStringLiteral("{}")}));
        EXPECT_TRUE(reader.waitForFrames(3)) << reader.output().right(3000).toStdString();
    }
    // And a reader that reads when the Suspend comes reads on.
    ClientProcess reader{QString::fromLatin1(kConverterForm)};
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(3)) << reader.output().right(3000).toStdString();
    ASSERT_TRUE(
        pwCli({QStringLiteral("send-command"), camera, QStringLiteral("Suspend"), QStringLiteral("{}")}));
    EXPECT_TRUE(reader.waitForFrames(reader.frames() + 3)) << reader.output().right(3000).toStdString();
}

// The session manager suspends the camera 5 s after its last reader left: readers that arrive around that
// moment, at each of these times after the camera went idle, all get frames.
TEST_F(ProgramOnPipeWire, aReaderArrivingAsTheSessionManagerSuspendsTheIdleCameraGetsFrames) {
    startProgram();
    {
        ClientProcess first{QString::fromLatin1(kConverterForm)};
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.waitForFrames(3)) << first.output().right(3000).toStdString();
    }
    QElapsedTimer idle;
    idle.start();
    for (int afterMs = 4500; afterMs <= 5500; afterMs += 100) {
        SCOPED_TRACE(afterMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, afterMs - idle.elapsed())));
        ClientProcess reader{QString::fromLatin1(kConverterForm)};
        ASSERT_TRUE(reader.start());
        EXPECT_TRUE(reader.waitForFrames(3)) << reader.output().right(3000).toStdString();
        reader.stop();
        idle.restart();
    }
}

// Three readers that name no format, started within 100 ms of each other: each is moved to a node of its
// own after a wait of its own, not after what is left of the first one's, and each gets frames.
TEST_F(ProgramOnPipeWire, threeReadersThatNameNoFormatStartingTogetherAllGetFrames) {
    startProgram();
    std::vector<std::unique_ptr<ClientProcess>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(std::make_unique<ClientProcess>(QString::fromLatin1(kNoFormatForm)));
    for (auto& reader : readers) {
        if (reader != readers.front())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(reader->start());
    }
    for (auto& reader : readers)
        EXPECT_TRUE(reader->waitForFrames(3)) << reader->output().right(3000).toStdString();
    EXPECT_EQ(anyFormatNodes(), 4);
}

// Every reader form the README gives, joining a camera that a reader of another form holds.
struct NamedForm {
    const char* name;
    const char* description;
};
constexpr NamedForm kReadmeForms[] = {
    {"converter", kConverterForm},
    {"exactFormat",
     "pipewiresrc target-object=velmora-camera ! video/x-raw,format=BGRA,width=1280,height=720 "
     "! identity silent=false ! fakesink"},
    {"formatList", "pipewiresrc target-object=velmora-camera ! video/x-raw,format={I420,BGRA} ! identity "
                   "silent=false ! fakesink"},
    {"videoTypeNoFormat", "pipewiresrc target-object=velmora-camera stream-properties=props,media.type=Video "
                          "! identity silent=false ! fakesink"},
    {"noFormat", kNoFormatForm},
};

void PrintTo(const NamedForm& form, std::ostream* os) {
    *os << form.name;
}

using FormPair = std::pair<NamedForm, NamedForm>; // the holder, then the one that joins

std::vector<FormPair> everyPairOfForms() {
    std::vector<FormPair> pairs;
    for (const auto& holder : kReadmeForms)
        for (const auto& joiner : kReadmeForms)
            if (&holder != &joiner)
                pairs.emplace_back(holder, joiner);
    return pairs;
}

class AReaderJoiningAnotherOfAnyForm : public ProgramOnPipeWire,
                                       public ::testing::WithParamInterface<FormPair> {};

TEST_P(AReaderJoiningAnotherOfAnyForm, getsFramesAndTheHolderReadsOn) {
    const auto& [holderForm, joinerForm] = GetParam();
    startProgram();
    ClientProcess holder{QString::fromLatin1(holderForm.description)};
    ASSERT_TRUE(holder.start());
    ASSERT_TRUE(holder.waitForFrames(3)) << holder.output().right(3000).toStdString();
    ClientProcess joiner{QString::fromLatin1(joinerForm.description)};
    ASSERT_TRUE(joiner.start());
    EXPECT_TRUE(joiner.waitForFrames(3))
        << joiner.output().right(3000).toStdString() << programLog().toStdString();
    EXPECT_TRUE(holder.waitForFrames(holder.frames() + 3)) << holder.output().right(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pairs, AReaderJoiningAnotherOfAnyForm, ::testing::ValuesIn(everyPairOfForms()),
                         [](const auto& info) {
                             return std::string(info.param.first.name) + "Then" + info.param.second.name;
                         });

} // namespace

namespace {

// The program's open descriptors.
int openDescriptors(qint64 pid) {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// What the program's descriptors are, one a line.
QString descriptorKinds(qint64 pid) {
    QString kinds;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System, QDir::Name))
        kinds += fd + QLatin1Char(' ') + QFile::symLinkTarget(fds.filePath(fd)) + QLatin1Char('\n');
    return kinds;
}

// Readers that leave right after their first frame, a few at a time: the program ends with as many open
// descriptors as it had (within two, for what PipeWire opens or closes by itself meanwhile).
TEST_F(ProgramOnPipeWire, readersLeavingRightAfterTheirFirstFrameLeaveNoDescriptorOpen) {
    startProgram();
    {
        // The first reader sets up what stays for good: the camera's stream, PipeWire's memory.
        ClientProcess first{QString::fromLatin1(kConverterForm)};
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.waitForFrames(1)) << first.output().right(3000).toStdString();
    }
    ASSERT_TRUE(waitFor([] { return anyFormatNodes() == 1; }, 20000));
    const int before = openDescriptors(program.processId());
    const QString openBefore = descriptorKinds(program.processId());
    constexpr int kReaders = 200;
    constexpr int kAtATime = 8;
    for (int started = 0; started < kReaders; started += kAtATime) {
        SCOPED_TRACE(started);
        std::vector<std::unique_ptr<ClientProcess>> readers;
        for (int i = 0; i < kAtATime; ++i) {
            // Both ways to the camera: the camera node and the node for clients that name no format.
            readers.push_back(std::make_unique<ClientProcess>(
                QString::fromLatin1(i % 2 == 0 ? kConverterForm : kNoFormatForm)));
            ASSERT_TRUE(readers.back()->start());
        }
        for (auto& reader : readers) {
            ASSERT_TRUE(reader->waitForFrames(1)) << reader->output().right(3000).toStdString();
            reader->stop();
        }
    }
    ASSERT_TRUE(waitFor([] { return anyFormatNodes() == 1; }, 20000));
    int after = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            after = openDescriptors(program.processId());
            return after <= before + 2;
        },
        20000))
        << "open descriptors before " << before << ", after " << after << "\nbefore:\n"
        << openBefore.toStdString() << "after:\n"
        << descriptorKinds(program.processId()).toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The links PipeWire lists into a node: their ids and serials, "id/serial" (an id is given again at once to
// the next object, a serial never).
QStringList linksInto(const QString& node) {
    QStringList links;
    const QString listed = test::PipeWireFixture::list(QStringLiteral("Link"));
    const QString owner = QStringLiteral("link.input.node = \"%1\"").arg(node);
    const QString serial = QStringLiteral("object.serial = \"");
    for (qsizetype head = listed.indexOf(QStringLiteral("\tid ")); head >= 0;) {
        const qsizetype next = listed.indexOf(QStringLiteral("\tid "), head + 1);
        const QString block = listed.mid(head, next < 0 ? -1 : next - head);
        const qsizetype at = block.indexOf(serial) + serial.size();
        if (block.contains(owner))
            links.append(block.mid(4, block.indexOf(QLatin1Char(',')) - 4) + QLatin1Char('/') +
                         block.mid(at, block.indexOf(QLatin1Char('"'), at) - at));
        head = next;
    }
    return links;
}

// The id of a node's port in this direction ("in" or "out"), empty when there is none.
QString portOf(const QString& node, const char* direction) {
    const QString ports = test::PipeWireFixture::list(QStringLiteral("Port"));
    const QString owner = QStringLiteral("node.id = \"%1\"").arg(node);
    const QString way = QStringLiteral("port.direction = \"%1\"").arg(QLatin1String(direction));
    for (qsizetype head = ports.indexOf(QStringLiteral("\tid ")); head >= 0;) {
        const qsizetype next = ports.indexOf(QStringLiteral("\tid "), head + 1);
        const QString block = ports.mid(head, next < 0 ? -1 : next - head);
        if (block.contains(owner) && block.contains(way))
            return block.mid(4, block.indexOf(QLatin1Char(',')) - 4);
        head = next;
    }
    return {};
}

// The node of the one reader that reads the camera now: the node its link comes from is one of ours.
QString readerNode() {
    const QString nodes = test::PipeWireFixture::list(QStringLiteral("Node"));
    const qsizetype at = nodes.indexOf(QLatin1String("node.name = \"gst-launch-1.0\""));
    const qsizetype head = at < 0 ? -1 : nodes.lastIndexOf(QStringLiteral("\tid "), at);
    return head < 0 ? QString() : nodes.mid(head + 4, nodes.indexOf(QLatin1Char(','), head) - head - 4);
}

// A second link made into a reader's port, from the node the session manager links such readers to, is
// taken away again and the reader reads on; a reader's link taken away from outside is made again, once.
// Its port has one link each time. (GStreamer's reader of PipeWire 0.3.65 does not read again once its
// link went, whoever makes it again: its frames are not waited for after that.)
TEST_F(ProgramOnPipeWire, aReaderKeepsExactlyOneLinkWhenASecondIsMadeOrItsOwnIsRemoved) {
    startProgram();
    ClientProcess reader{QString::fromLatin1(kNoFormatForm)};
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(3)) << reader.output().right(3000).toStdString();
    const QString node = readerNode();
    ASSERT_FALSE(node.isEmpty()) << test::PipeWireFixture::list(QStringLiteral("Node")).toStdString();
    const QString port = portOf(node, "in");
    ASSERT_FALSE(port.isEmpty());
    QStringList links = linksInto(node);
    ASSERT_EQ(links.size(), 1) << links.join(QLatin1Char(' ')).toStdString();
    const QString own = links.front();

    const QString shared = portOf(nodeId(QStringLiteral("velmora-camera-any-format")), "out");
    ASSERT_FALSE(shared.isEmpty());
    QProcess link;
    link.start(QStringLiteral("pw-link"), {QStringLiteral("--linger"), shared, port});
    ASSERT_TRUE(link.waitForFinished(10000));
    // pw-link ends well only once the link is there; the camera may take it away again before a listing
    // ever shows two.
    ASSERT_EQ(link.exitCode(), 0) << link.readAllStandardError().toStdString();
    EXPECT_TRUE(waitFor(
        [&] {
            links = linksInto(node);
            return links == QStringList{own};
        },
        20000))
        << links.join(QLatin1Char(' ')).toStdString() << programLog().toStdString();
    EXPECT_TRUE(reader.waitForFrames(reader.frames() + 3)) << reader.output().right(3000).toStdString();

    ASSERT_TRUE(pwCli({QStringLiteral("destroy"), own.section(QLatin1Char('/'), 0, 0)}));
    EXPECT_TRUE(waitFor(
        [&] {
            links = linksInto(node);
            return links.size() == 1 && links.front() != own;
        },
        20000))
        << links.join(QLatin1Char(' ')).toStdString() << programLog().toStdString();
    EXPECT_FALSE(programLog().contains(QLatin1String("unknown resource"))) << programLog().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
}

} // namespace
