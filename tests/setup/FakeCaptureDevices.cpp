#include "tests/setup/FakeCaptureDevices.h"

#include "tests/support/PipeWireFixture.h"

namespace velmora::test {

FakeCaptureDevices::~FakeCaptureDevices() {
    stop();
}

bool FakeCaptureDevices::start() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    camera_ = gst_parse_launch("videotestsrc is-live=true ! video/x-raw,format=BGRA,width=640,height=480,"
                               "framerate=30/1 ! pipewiresink name=out mode=provide",
                               nullptr);
    if (!camera_)
        return false;
    GstElement* out = gst_bin_get_by_name(GST_BIN(camera_), "out");
    GstStructure* props = gst_structure_new(
        "props", "media.class", G_TYPE_STRING, "Video/Source", "node.name", G_TYPE_STRING, "test-camera",
        "node.description", G_TYPE_STRING, "Test Camera", "media.role", G_TYPE_STRING, "Camera", nullptr);
    g_object_set(out, "stream-properties", props, nullptr);
    gst_structure_free(props);
    gst_object_unref(out);
    if (gst_element_set_state(camera_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;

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
    if (camera_) {
        gst_element_set_state(camera_, GST_STATE_NULL);
        gst_object_unref(camera_);
        camera_ = nullptr;
    }
    if (microphone_.state() != QProcess::NotRunning) {
        microphone_.terminate();
        if (!microphone_.waitForFinished(5000))
            microphone_.kill();
        microphone_.waitForFinished();
    }
}

} // namespace velmora::test
