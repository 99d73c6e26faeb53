// A test process ended by a signal from outside says in its own output who sent it.
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process this program starts of itself to be ended: it says it is ready, then waits for its end.
TEST(EndingSignalTarget, WaitsForItsEnd) {
    if (!std::getenv("VELMORA_ENDING_SIGNAL_TARGET"))
        GTEST_SKIP() << "run by EndingSignalReport as a process of its own";
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Its bus and folders go now: the signal leaves no time for that.
    velmora::test::TestEnvironment::tearDown();
    (void)!write(STDOUT_FILENO, "ready\n", 6);
    for (;;)
        pause();
}

struct Ending {
    const char* name;
    int signal;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class EndingSignalReport : public ::testing::TestWithParam<Ending> {};

// Reads the child's output until it says `until` or, without one, closes it (the child has ended), or the
// time runs out.
QByteArray readFrom(int fd, const char* until, int timeoutMs) {
    QByteArray out;
    char buffer[4096];
    const QDeadlineTimer deadline(velmora::test::scaledTimeout(timeoutMs));
    while (!deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, n);
        if (until && out.contains(until))
            return out;
    }
    return out;
}

// The report names the case that ran, the signal, the sender's id and its command line, and the process
// then ends by that very signal, as it would have without the report (ctest counts it as ended by it).
TEST_P(EndingSignalReport, NamesTheSenderThenEndsByTheSignal) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, out[1], STDERR_FILENO);
    std::string self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    QFile ownCommandLine(QStringLiteral("/proc/self/cmdline"));
    ASSERT_TRUE(ownCommandLine.open(QIODevice::ReadOnly));
    const QByteArray sender = ownCommandLine.readAll().replace('\0', ' ').trimmed();
    std::string filter = "--gtest_filter=EndingSignalTarget.WaitsForItsEnd";
    char* argv[] = {self.data(), filter.data(), nullptr};
    setenv("VELMORA_ENDING_SIGNAL_TARGET", "1", 1);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &files, nullptr, argv, environ);
    unsetenv("VELMORA_ENDING_SIGNAL_TARGET");
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);

    const QByteArray ready = readFrom(out[0], "ready\n", 60000);
    ASSERT_TRUE(ready.contains("ready\n")) << ready.toStdString();
    ASSERT_EQ(::kill(child, GetParam().signal), 0);
    const QByteArray said = readFrom(out[0], nullptr, 60000);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const QByteArray expected = QByteArray("EndingSignalTarget.WaitsForItsEnd: this test process (") +
                                QByteArray::number(child) + ") ends by " + GetParam().name +
                                " from process " + QByteArray::number(getpid()) + " (" + sender + ")";
    EXPECT_TRUE(said.contains(expected)) << said.toStdString();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalReport,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT},
                                           Ending{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
