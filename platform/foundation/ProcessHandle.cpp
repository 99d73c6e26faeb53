/*
 * Opens a pidfd for a process id, then signals the process and polls for its end through that
 * descriptor. fd_ decides the state: at -1 nothing is held, signals fail and the process counts as
 * ended. A handle owns its descriptor, so a move empties the source and the destructor closes what
 * is left. startTime works from the id alone and needs no handle.
 */
#include "platform/foundation/ProcessHandle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace velmora::platform {

ProcessHandle ProcessHandle::open(pid_t pid, const std::function<bool(pid_t)>& stillOurs) {
    ProcessHandle handle;
    if (pid <= 0)
        return handle;
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return handle;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    handle.fd_ = fd;
    handle.pid_ = pid;
    // On refusal an empty handle is returned, and the local one closes the descriptor as it is
    // destroyed.
    if (stillOurs && !stillOurs(pid))
        return {};
    return handle;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ProcessHandle::signal(int signal) const {
    return fd_ >= 0 && ::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0;
}

bool ProcessHandle::ended() const {
    return waitEnded(0);
}

bool ProcessHandle::waitEnded(int timeoutMs) const {
    if (fd_ < 0)
        return true;
    // The pidfd reads as ready once its process has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // After an interruption poll is called again with only the time left: of 500 ms, a signal
        // after 200 leaves about 300. The floor of 0 matters because poll takes a negative timeout
        // as no limit.
        const int polled = ::poll(&ready, 1, int(std::max<long long>(0, left.count())));
        if (polled > 0)
            return true;
        if (polled == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

unsigned long long ProcessHandle::startTime(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The command name may hold spaces and parentheses: the fields count from the last ')'.
    const char* field = std::strrchr(line, ')');
    if (!field)
        return 0;
    // Field 3 (the state) follows the ')'; the start time is field 22.
    for (int i = 3; i <= 22; ++i) {
        // The first pass goes from the ')' to field 3, the other 19 advance one field each and end
        // on field 22.
        field = std::strchr(field, ' ');
        if (!field)
            return 0;
        ++field;
    }
    return std::strtoull(field, nullptr, 10);
}

} // namespace velmora::platform
