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
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::TestEnvironment::setUp();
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
    const int rc = RUN_ALL_TESTS();
    velmora::test::TestEnvironment::tearDown();
    std::fflush(nullptr);
#ifdef VELMORA_LEAK_CHECK
    // _Exit skips the leak checker's own pass at exit; what the application object still holds is reachable
    // and not reported. Ends the process with the checker's exit code when it finds a leak.
    __lsan_do_leak_check();
#endif
    std::_Exit(rc);
}
