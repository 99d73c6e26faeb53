#include "platform/avfoundation/MediaPlayer.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QProcess>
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
// a camera reader's stream, or a microphone, coming and going must not free the device under the removal
// message.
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

        // Qt lists microphones through the sound server, not its GStreamer device list: a microphone
        // removed is a device Qt never kept, and its removal must not free it either.
        // A microphone as a sound server makes one: a node of the session's own, until destroyed.
        auto pwCli = [](const QStringList& arguments) {
            QProcess cli;
            cli.start(QStringLiteral("pw-cli"), arguments);
            return cli.waitForFinished(10000) && cli.exitCode() == 0;
        };
        auto nodeId = [](const char* name) {
            // "id 42, type PipeWire:Interface:Node/3" heads each node's properties.
            const QString nodes = velmora::test::PipeWireFixture::list(QStringLiteral("Node"));
            const qsizetype at = nodes.indexOf(QStringLiteral("node.name = \"%1\"").arg(QLatin1String(name)));
            const qsizetype head = at < 0 ? -1 : nodes.lastIndexOf(QStringLiteral("\tid "), at);
            return head < 0 ? QString()
                            : nodes.mid(head + 4, nodes.indexOf(QLatin1Char(','), head) - head - 4);
        };
        auto addMicrophone = [&](const char* name) {
            return pwCli({QStringLiteral("create-node"), QStringLiteral("adapter"),
                          QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 "
                                         "media.class=Audio/Source/Virtual audio.position=[ FL FR ] "
                                         "object.linger=true }")
                              .arg(QLatin1String(name))}) &&
                   velmora::test::waitFor([&] { return !nodeId(name).isEmpty(); });
        };
        ASSERT_TRUE(addMicrophone("velmora-guard-mic-one"))
            << velmora::test::PipeWireFixture::list(QStringLiteral("Node")).toStdString();
        ASSERT_TRUE(pwCli({QStringLiteral("destroy"), nodeId("velmora-guard-mic-one")}));
        ASSERT_TRUE(velmora::test::waitFor([&] { return nodeId("velmora-guard-mic-one").isEmpty(); }));
        ASSERT_TRUE(addMicrophone("velmora-guard-mic-two"));
        // A camera after them: once Qt's list has it, Qt has handled the microphones' messages, which came
        // before.
        Stream camera("videotestsrc is-live=true ! pipewiresink mode=provide "
                      "stream-properties=\"props,media.class=Video/Source,node.name=velmora-guard-camera,"
                      "node.description=velmora-guard-camera\"");
        ASSERT_TRUE(camera.start());
        ASSERT_TRUE(velmora::test::waitFor(cameraListed));
    }
    EXPECT_EQ(criticals.count(), 0);
}
