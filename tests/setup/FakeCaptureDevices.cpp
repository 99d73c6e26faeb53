#include "tests/setup/FakeCaptureDevices.h"

#include "tests/support/PipeWireFixture.h"

namespace velmora::test {

namespace {

// Asks politely first, then kills after 5 seconds. The closing wait collects a killed process; for
// one that has already ended it returns at once. A process never started counts as not running, so
// calling this twice or before start() does nothing.
void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished();
}

} // namespace

FakeCaptureDevices::~FakeCaptureDevices() {
    stop();
}

bool FakeCaptureDevices::start(bool microphone) {
    camera_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    camera_.setStandardOutputFile(QProcess::nullDevice());
    camera_.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("is-live=true"),
                   QStringLiteral("!"),
                   QStringLiteral("video/x-raw,format=BGRA,width=640,height=480,framerate=30/1"),
                   QStringLiteral("!"), QStringLiteral("pipewiresink"), QStringLiteral("mode=provide"),
                   QStringLiteral("stream-properties=props,media.class=Video/Source,node.name=test-camera,"
                                  "node.description=TestCamera,media.role=Camera")});
    if (!camera_.waitForStarted())
        return false;
    // A started program has not yet published its node, so success rests on the node's name
    // appearing, not on waitForStarted().
    if (!microphone)
        return PipeWireFixture::waitForNode(QStringLiteral("test-camera"));

    microphone_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    microphone_.start(QStringLiteral("pw-loopback"),
                      {QStringLiteral("-n"), QStringLiteral("test-microphone"),
                       QStringLiteral("--capture-props=media.class=Audio/Sink node.name=test-microphone-in"),
                       QStringLiteral("--playback-props=media.class=Audio/Source node.name=test-microphone "
                                      "node.description=TestMicrophone")});
    if (!microphone_.waitForStarted())
        return false;
    return PipeWireFixture::waitForNode(QStringLiteral("test-camera")) &&
           PipeWireFixture::waitForNode(QStringLiteral("test-microphone"));
}

void FakeCaptureDevices::stop() {
    end(camera_);
    end(microphone_);
}

} // namespace velmora::test
