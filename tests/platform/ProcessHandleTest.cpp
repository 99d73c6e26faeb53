#include "platform/foundation/ProcessHandle.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using velmora::platform::ProcessHandle;

namespace {

pid_t startSleeper() {
    char program[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    pid_t pid = 0;
    return posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

// A handle reaches its own process while it lives, and nothing once it has ended and been reaped: by then its
// id is free for the machine to give to any other process, which a signal by id would reach.
TEST(ProcessHandle, ReachesItsProcessAndNothingOnceItHasGone) {
    const pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    const ProcessHandle handle = ProcessHandle::open(child);
    ASSERT_TRUE(handle.held());
    EXPECT_EQ(handle.pid(), child);
    EXPECT_FALSE(handle.ended());
    EXPECT_NE(ProcessHandle::startTime(child), 0u);

    EXPECT_TRUE(handle.signal(SIGTERM));
    EXPECT_TRUE(handle.waitEnded(60000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(handle.signal(SIGTERM));
    EXPECT_EQ(ProcessHandle::startTime(child), 0u);
    EXPECT_FALSE(ProcessHandle::open(child).held());
}

// The check runs once the process is held, on its id; a process that fails it is not held, and one that
// passes is what the handle signals.
TEST(ProcessHandle, HoldsOnlyWhatTheCheckOwns) {
    const pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    const unsigned long long started = ProcessHandle::startTime(child);
    pid_t asked = 0;
    EXPECT_FALSE(ProcessHandle::open(child, [&](pid_t pid) {
                     asked = pid;
                     return false;
                 }).held());
    EXPECT_EQ(asked, child);
    // A start time that is not the process's names an earlier holder of the id.
    EXPECT_FALSE(ProcessHandle::open(child, [&](pid_t pid) {
                     return ProcessHandle::startTime(pid) == started + 1;
                 }).held());
    const ProcessHandle handle =
        ProcessHandle::open(child, [&](pid_t pid) { return ProcessHandle::startTime(pid) == started; });
    ASSERT_TRUE(handle.held());
    EXPECT_TRUE(handle.signal(SIGKILL));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Of another's child too (the bus daemon and the services it starts are not this process's children): the
// handle sees its end.
TEST(ProcessHandle, SeesTheEndOfAProcessThatIsNotItsChild) {
    // The shell starts it in the background, says its id and ends: it is nobody's child here.
    FILE* shell = ::popen("sleep 600 >/dev/null 2>&1 & echo $!", "r");
    ASSERT_NE(shell, nullptr);
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, shell) != nullptr;
    ::pclose(shell);
    ASSERT_TRUE(read);
    const pid_t grandchild = pid_t(std::atoi(line));
    ASSERT_GT(grandchild, 0);
    const ProcessHandle handle = ProcessHandle::open(grandchild);
    ASSERT_TRUE(handle.held());
    EXPECT_FALSE(handle.ended());
    EXPECT_TRUE(handle.signal(SIGTERM));
    EXPECT_TRUE(handle.waitEnded(60000));
}

} // namespace
