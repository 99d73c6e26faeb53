// The tests' own reading of a client process: what a test counts is what the client wrote.
#include "tests/support/CameraClients.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <thread>

using velmora::test::ClientProcess;

namespace {

struct Reading {
    const char* name;
    bool eventLoop; // false: the test's thread spins without running its event loop
};

void PrintTo(const Reading& r, std::ostream* os) {
    *os << r.name;
}

class ClientProcessReading : public ::testing::TestWithParam<Reading> {};

// A client that writes thousands of lines as fast as it can is counted line by line to the last one, whether
// the test's thread waits in its event loop or is busy with something else the whole time (as a starved
// thread on a loaded machine is): the count does not wait for the test's thread to read.
TEST_P(ClientProcessReading, CountsEveryLineTheClientWrote) {
    constexpr int kFrames = 3000;
    ClientProcess client(
        QStringLiteral(
            "videotestsrc num-buffers=%1 ! video/x-raw,width=16,height=16 ! identity silent=false ! fakesink")
            .arg(kFrames));
    ASSERT_TRUE(client.start());
    if (GetParam().eventLoop) {
        EXPECT_TRUE(client.waitForFrames(kFrames, 60000));
    } else {
        QDeadlineTimer deadline(velmora::test::scaledTimeout(60000));
        while (client.frames() < kFrames && !deadline.hasExpired())
            std::this_thread::yield();
    }
    EXPECT_EQ(client.frames(), kFrames) << client.output().right(2000).toStdString();
    // The client's last line comes after its last frame: it is read too, before anything stops the client.
    const auto ended = [&] { return client.output().contains(QLatin1String("Got EOS from element")); };
    QDeadlineTimer deadline(velmora::test::scaledTimeout(60000));
    while (!ended() && !deadline.hasExpired())
        std::this_thread::yield();
    EXPECT_TRUE(ended()) << client.output().right(2000).toStdString();
    client.stop();
    EXPECT_EQ(client.frames(), kFrames);
}

INSTANTIATE_TEST_SUITE_P(Threads, ClientProcessReading,
                         ::testing::Values(Reading{"waitingInTheEventLoop", true},
                                           Reading{"busyElsewhere", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
