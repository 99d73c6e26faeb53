#pragma once

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace velmora::test {

// Called in a child between fork and exec: the child ends with the test process `parent`, whichever way
// that ends (a sanitizer's stop, a crash), or at once if that has already gone.
inline void endWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
}

// The started program ends with the test process, whichever way that ends (a sanitizer's stop, a crash):
// left behind, it would hold ctest's output open and keep the case "running" until its timeout.
inline void endWithTest(QProcess& process) {
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] { endWithParent(parent); });
}

} // namespace velmora::test
