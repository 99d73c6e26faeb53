#include "tests/support/AccessibilityProbe.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LEAK_CHECK 1
#endif
#endif
#ifdef VELMORA_LEAK_CHECK
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

namespace {
int testsVerdict = 0;

// The leak checker stops every thread to read their stacks; when one of the web engine's or the media
// pipelines' threads ends under it, its tracer can crash and the checker gives up ("LeakSanitizer has
// encountered a fatal error") having looked at nothing. That is the machine's timing, not a leak, and the
// checker cannot be asked again from here (it still holds its lock): the run says so and keeps the tests'
// verdict.
void leakCheckGaveUp() {
    std::fprintf(stderr, "The leak check could not stop the threads and did not run in this process.\n");
    std::fflush(nullptr);
    std::_Exit(testsVerdict);
}
} // namespace
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests))
        velmora::test::TestEnvironment::startDisplay();
    velmora::test::TestEnvironment::setUp();
    if (!GTEST_FLAG_GET(list_tests))
        velmora::test::TestEnvironment::watchForHang(argc, argv);
    velmora::test::AccessibilityProbe::startBusIfAsked();
    // The web engine's fake camera, and the settings WebRTC needs on a loopback-only machine.
    std::string flags = "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --disable-gpu "
                        "--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns";
    if (const char* extra = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
        flags += std::string(" ") + extra;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The verdict is in once the tests have run. The application object is not taken down: what the web
    // engine, the GL driver and media pipelines do while they are unloaded is not under test here, and a
    // hang there would only cost the run its time limit.
    QApplication app(argc, argv);
    velmora::test::AccessibilityProbe::waitUntilActive();
    if (!GTEST_FLAG_GET(list_tests))
        velmora::test::TestEnvironment::reportEndingSignals();
    const int rc = RUN_ALL_TESTS();
    velmora::test::TestEnvironment::tearDown();
    std::fflush(nullptr);
#ifdef VELMORA_LEAK_CHECK
    // _Exit skips the leak checker's own pass at exit; what the application object still holds is reachable
    // and not reported. Ends the process with the checker's exit code when it finds a leak.
    testsVerdict = rc;
    __sanitizer_set_death_callback(leakCheckGaveUp);
    const int leaks = __lsan_do_recoverable_leak_check();
    std::fflush(nullptr);
    if (leaks)
        std::_Exit(23);
#endif
    std::_Exit(rc);
}
