#pragma once

#include <QProcess>

namespace velmora::test {

// A camera and a microphone on the test's PipeWire, as a desktop with a webcam has them: a live test
// picture published as a "Video/Source" node, and a loopback "Audio/Source" node. Both run as programs of
// their own: GStreamer's PipeWire elements keep state in the process that outlives the PipeWire of one
// case, and a second camera made in the same process never came up.
class FakeCaptureDevices {
public:
    ~FakeCaptureDevices();
    // Without `microphone`, the camera alone: a desktop whose webcam has no microphone.
    bool start(bool microphone = true);
    void stop();

private:
    QProcess camera_;
    QProcess microphone_;
};

} // namespace velmora::test
