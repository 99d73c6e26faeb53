#pragma once

#include <functional>
#include <sys/types.h>

namespace velmora::platform {

// One process, held by a pidfd from the moment it is known to be ours: a signal sent through it reaches that
// process or nothing, never another that took its id after it ended (ids come round again within seconds on
// a busy machine).
class ProcessHandle {
public:
    ProcessHandle() = default;
    // The process that has this id now, if `stillOurs(pid)` holds once it is held: what the check reads of
    // the id (its environment, its start time, the bus name it owns) is then of the held process or of none.
    static ProcessHandle open(pid_t pid, const std::function<bool(pid_t)>& stillOurs = {});
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    bool held() const { return fd_ >= 0; }
    pid_t pid() const { return pid_; }
    // False when nothing is held or the process has ended.
    bool signal(int signal) const;
    // True once the held process has ended (a zombie has); true when nothing is held.
    bool ended() const;
    // Waits up to `timeoutMs` for the end; true once ended.
    bool waitEnded(int timeoutMs) const;

    // The process's start, in clock ticks after boot (/proc/<pid>/stat); 0 when there is no such process.
    // With the id it names one process for good.
    static unsigned long long startTime(pid_t pid);

private:
    int fd_ = -1;
    pid_t pid_ = 0;
};

} // namespace velmora::platform
