// The camera in the lists of cameras call programs show: the application's own, Qt's as the application
// brings Qt Multimedia up, and a GStreamer device monitor, all in this process, while camera readers of every
// form come and go. Qt's device list comes up once for the process and stays with the PipeWire it met then,
// so no other case of this program brings it up.
#include "platform/avfoundation/CaptureDeviceDiscovery.h"
#include "platform/avfoundation/QtDeviceMonitorGuard.h"
#include "tests/extension/ExtensionTestSupport.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QStringList>
#include <atomic>
#include <gst/gst.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts the criticals of GStreamer and GLib while it lives, and keeps the first for the failure message
// (here they are also fatal: the count shows where a run without that setting would have gone on).
class Criticals {
public:
    Criticals() {
        for (const char* domain : kDomains)
            handlers_.push_back(
                g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, &Criticals::onCritical, this));
    }
    ~Criticals() {
        for (size_t i = 0; i < handlers_.size(); ++i)
            g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    int count() const { return count_.load(); }
    QString first() const {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    static constexpr const char* kDomains[] = {"GStreamer", "GLib-GObject", "GLib"};
    static void onCritical(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer data) {
        auto* self = static_cast<Criticals*>(data);
        std::lock_guard lock(self->mutex_);
        if (self->count_++ == 0)
            self->first_ =
                QStringLiteral("%1-CRITICAL: %2").arg(QLatin1String(domain), QString::fromUtf8(message));
    }
    std::vector<guint> handlers_;
    std::atomic<int> count_{0};
    mutable std::mutex mutex_;
    QString first_;
};

// What a call program's camera menu shows through GStreamer: the cameras of a device monitor.
class CameraMonitor {
public:
    CameraMonitor() : monitor_(gst_device_monitor_new()) {
        gst_device_monitor_add_filter(monitor_, "Video/Source", nullptr);
    }
    ~CameraMonitor() {
        gst_device_monitor_stop(monitor_);
        gst_object_unref(monitor_);
    }
    bool start() { return gst_device_monitor_start(monitor_); }
    QStringList cameras() const {
        QStringList names;
        GList* devices = gst_device_monitor_get_devices(monitor_);
        for (GList* d = devices; d; d = d->next) {
            gchar* name = gst_device_get_display_name(GST_DEVICE(d->data));
            names << QString::fromUtf8(name);
            g_free(name);
        }
        g_list_free_full(devices, gst_object_unref);
        return names;
    }

private:
    GstDeviceMonitor* monitor_;
};

// The names in Qt's camera list, each once: Qt 6.4 lists a camera that was there as its list came up
// twice (from the monitor's first look and again from the monitor's message of it).
QStringList qtCameraNames() {
    QStringList names;
    for (const QCameraDevice& camera : QMediaDevices::videoInputs())
        names << camera.description();
    names.removeDuplicates();
    return names;
}

// The application's own listing, from PipeWire's registry.
QStringList applicationCameras() {
    QStringList names;
    for (const velmora::platform::CaptureDevice& camera :
         velmora::platform::CaptureDeviceDiscovery::videoDevices())
        names << camera.localizedName;
    return names;
}

const QStringList kTheCamera{QStringLiteral("VELMORA CAMERA")};

// The forms people type: naming a format, several, none, only a media type; through a converter or not.
constexpr const char* kForms[] = {
    "pipewiresrc target-object=velmora-camera ! videoconvert ! identity silent=false ! fakesink",
    "pipewiresrc target-object=velmora-camera ! identity silent=false ! fakesink",
    "pipewiresrc target-object=velmora-camera ! video/x-raw,format=BGRA ! identity silent=false ! fakesink",
    "pipewiresrc target-object=velmora-camera ! video/x-raw,format={I420,BGRA} ! identity silent=false ! "
    "fakesink",
    "pipewiresrc target-object=velmora-camera ! video/x-raw ! identity silent=false ! fakesink",
    "pipewiresrc target-object=velmora-camera ! video/x-raw,format=BGRA,width=1280,height=720 ! identity "
    "silent=false ! fakesink",
    "pipewiresrc target-object=velmora-camera stream-properties=props,media.type=Video ! identity "
    "silent=false ! fakesink",
    "pipewiresrc target-object=velmora-camera "
    "stream-properties=props,media.type=Video,media.category=Capture "
    "! identity silent=false ! fakesink",
};

} // namespace

// Twenty readers of every form come and go, each joining while the one before still reads: the
// application's camera listing, Qt's camera list (as the application brings Qt Multimedia up) and a device
// monitor in the same process say nothing critical, and list the camera alone the whole time (neither a
// reader's node, nor the camera's sink, nor a node the camera serves one reader from is a camera).
TEST(CameraListing, ReadersOfEveryFormComingAndGoingLeaveTheListsQuietWithTheCameraAlone) {
    velmora::test::PipeWireFixture pipewire;
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    velmora::test::ExtensionProgram program;
    ASSERT_TRUE(program.start());

    Criticals criticals;
    velmora::platform::QtDeviceMonitorGuard::bringUpQtMultimedia();
    CameraMonitor monitor;
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(velmora::test::waitFor([] { return qtCameraNames() == kTheCamera; }))
        << qtCameraNames().join(", ").toStdString();
    ASSERT_TRUE(velmora::test::waitFor([&] { return monitor.cameras() == kTheCamera; }))
        << monitor.cameras().join(", ").toStdString();

    std::unique_ptr<velmora::test::ClientProcess> previous;
    for (int i = 0; i < 20; ++i) {
        const char* form = kForms[i % std::size(kForms)];
        auto reader = std::make_unique<velmora::test::ClientProcess>(QString::fromLatin1(form));
        ASSERT_TRUE(reader->start());
        ASSERT_TRUE(reader->waitForFrames(1)) << i << " " << form << "\n"
                                              << reader->output().right(3000).toStdString();
        EXPECT_EQ(qtCameraNames(), kTheCamera) << i << " " << form;
        EXPECT_EQ(applicationCameras(), kTheCamera) << i << " " << form;
        if (i == 0) {
            for (const QCameraDevice& c : QMediaDevices::videoInputs())
                qWarning() << "DEBUG" << c.id() << c.description() << c.isDefault();
            qWarning().noquote() << velmora::test::PipeWireFixture::list(QStringLiteral("Node"));
        }
        EXPECT_EQ(monitor.cameras(), kTheCamera) << i << " " << form;
        previous = std::move(reader);
    }
    previous.reset();
    // Once every reader's node is gone and then the camera's, the monitors have taken in the readers'
    // comings and goings, which came before.
    ASSERT_TRUE(velmora::test::waitFor([] {
        return !velmora::test::PipeWireFixture::list(QStringLiteral("Node"))
                    .contains(QLatin1String("gst-launch-1.0"));
    }));
    ASSERT_TRUE(program.stop());
    // The monitors of the process hear of the devices on one thread, in order: the camera's going reached
    // Qt's monitor after the readers' did.
    EXPECT_TRUE(velmora::test::waitFor([&] { return monitor.cameras().isEmpty(); }))
        << monitor.cameras().join(", ").toStdString();
    EXPECT_EQ(criticals.count(), 0) << criticals.first().toStdString();
}
