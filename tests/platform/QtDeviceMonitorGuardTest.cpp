#include "platform/avfoundation/MediaPlayer.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <atomic>
#include <gst/gst.h>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Counts GObject's criticals while it lives; they are not fatal in this program, which runs other
// libraries' code that reports some of its own.
class GObjectCriticals {
public:
    GObjectCriticals()
        : handler_(
              g_log_set_handler("GLib-GObject", G_LOG_LEVEL_CRITICAL, &GObjectCriticals::onCritical, this)) {}
    ~GObjectCriticals() { g_log_remove_handler("GLib-GObject", handler_); }
    int count() const { return count_.load(); }

private:
    static void onCritical(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        ++static_cast<GObjectCriticals*>(self)->count_;
        qWarning("%s-CRITICAL: %s", domain, message);
    }
    guint handler_;
    std::atomic<int> count_{0};
};

// A PipeWire stream of this process, made and let go with its pipeline.
class Stream {
public:
    explicit Stream(const char* description) : pipeline_(gst_parse_launch(description, nullptr)) {}
    ~Stream() {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    bool start() {
        return pipeline_ && gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

private:
    GstElement* pipeline_;
};

bool cameraListed() {
    for (const QCameraDevice& camera : QMediaDevices::videoInputs()) {
        if (camera.description() == QStringLiteral("velmora-guard-camera"))
            return true;
    }
    return false;
}

} // namespace

// Qt's device list gives back one reference too many for a removed device of a class it does not keep;
// a camera reader's stream coming and going must not free the device under the removal message.
TEST(QtDeviceMonitorGuard, StreamsComingAndGoingLeaveNoCritical) {
    velmora::test::PipeWireFixture pipewire;
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    GObjectCriticals criticals;
    {
        // Qt Multimedia comes up as the application brings it up, with a player.
        velmora::platform::MediaPlayer player;
        for (int round = 0; round < 3; ++round) {
            auto camera = std::make_unique<Stream>("videotestsrc is-live=true ! pipewiresink mode=provide "
                                                   "stream-properties=\"props,media.class=Video/Source,"
                                                   "node.name=velmora-guard-camera,"
                                                   "node.description=velmora-guard-camera\"");
            ASSERT_TRUE(camera->start());
            ASSERT_TRUE(velmora::test::waitFor(cameraListed)) << round;
            {
                // Streams of classes Qt's list does not keep: a reader of the camera and a writer.
                velmora::test::CameraReader reader(QStringLiteral("velmora-guard-camera"));
                Stream writer("videotestsrc is-live=true ! pipewiresink");
                ASSERT_TRUE(reader.start());
                ASSERT_TRUE(writer.start());
                ASSERT_TRUE(reader.waitForFrames(1)) << round;
                ASSERT_TRUE(velmora::test::waitFor([] {
                    const QString nodes = velmora::test::PipeWireFixture::list("Node");
                    return nodes.contains("Stream/Input/Video") && nodes.contains("Stream/Output/Video");
                })) << velmora::test::PipeWireFixture::list("Node").toStdString();
            }
            // The camera goes after the streams: once Qt's list has seen it go, Qt has handled the
            // streams' removals, which came before.
            camera.reset();
            ASSERT_TRUE(velmora::test::waitFor([] { return !cameraListed(); })) << round;
        }
    }
    EXPECT_EQ(criticals.count(), 0);
}
