#pragma once

#include <QProcess>
#include <gst/gst.h>

namespace velmora::test {

// A camera and a microphone on the test's PipeWire, as a desktop with a webcam has them: a live test
// picture published as a "Video/Source" node, and a loopback "Audio/Source" node.
class FakeCaptureDevices {
public:
    ~FakeCaptureDevices();
    bool start();
    void stop();

private:
    GstElement* camera_ = nullptr;
    QProcess microphone_;
};

} // namespace velmora::test
