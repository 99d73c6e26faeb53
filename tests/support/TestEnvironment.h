#pragma once

#include <string>

namespace velmora::test {

// Every test process gets its own home folders and its own session bus, so that test cases can run side
// by side without seeing each other's settings, files or notifications, and none reaches the desktop's
// opener or mail composer (tests/support/FakeOpener.h).
class TestEnvironment {
public:
    static void setUp();
    // A display of this process's own (Xvfb), before setUp: keyboard focus and the active window belong to
    // one display, and a test beside it on a shared one takes them away between a test's steps. The
    // server ends with the process.
    static void startDisplay();
    static void tearDown();
    // Shortly before ctest's time limit (given as --hang-report-before=<seconds>) a case that still runs says
    // which it is and prints its threads' stacks (with gdb, where there is one): a hang is otherwise a bare
    // timeout. The option is taken out of the arguments.
    static void watchForHang(int& argc, char** argv);
    // A case ended by SIGTERM, SIGINT or SIGHUP says in its own output which it was and who sent the signal
    // (the sender's id and command line, and its parent's), then ends as that signal ends it.
    static void reportEndingSignals();

    // The private folder that stands in for the user's home in this process.
    static std::string root();
    // The address of this process's private session bus.
    static std::string busAddress();
};

} // namespace velmora::test
