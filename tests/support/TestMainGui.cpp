#include "tests/support/AccessibilityProbe.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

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
    int rc = 0;
    {
        QApplication app(argc, argv);
        velmora::test::AccessibilityProbe::waitUntilActive();
        rc = RUN_ALL_TESTS();
    }
    velmora::test::TestEnvironment::tearDown();
    // The verdict is in. What the web engine, the GL driver and media pipelines do while the process
    // unloads them is not under test here, and a hang there would only cost the run its time limit.
    std::fflush(nullptr);
    std::_Exit(rc);
}
