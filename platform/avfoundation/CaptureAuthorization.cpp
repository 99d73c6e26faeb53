/*
 * Decides whether a camera or microphone is usable by pulling one buffer from the listed devices
 * through a GStreamer pipeline. requestAccess runs that check on a worker thread, records the
 * outcome and then calls back; authorizationStatus reads the record and never opens a device.
 * findDevice only looks at the list and records nothing. The recorded answers and the test probe
 * are shared between threads under one mutex, which is released before a probe, a device check or
 * a callback runs.
 */
#include "platform/avfoundation/CaptureAuthorization.h"

#include "platform/avfoundation/CaptureDeviceDiscovery.h"
#include "platform/avfoundation/PipeWireConnection.h"
#include "platform/gstreamer/GstInit.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>
#include <gst/gst.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

namespace {
// Guards both answers() and probeOverride(). It is not recursive, so code that holds it must not
// call the public methods that lock it.
std::mutex stateMutex;
std::map<CaptureMediaType, CaptureAuthorizationStatus>& answers() {
    static std::map<CaptureMediaType, CaptureAuthorizationStatus> known;
    return known;
}
CaptureAuthorization::Probe& probeOverride() {
    static CaptureAuthorization::Probe probe;
    return probe;
}

// One buffer from the PipeWire node, within a few seconds. The node's name is set as a property, never
// parsed from text.
bool readsOneBuffer(const QString& nodeName, CaptureMediaType type) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("pipewiresrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Nothing has joined the pipeline yet, so each element that was created is released by itself.
    // A missing PipeWire plugin ends here as a device that cannot be read.
    if (!pipeline || !source || !filter || !sink) {
        for (GstElement* e : {pipeline, source, filter, sink})
            if (e)
                gst_object_unref(e);
        return false;
    }
    const bool video = type == CaptureMediaType::video;
    // With num-buffers at 1 the source ends the stream after its first buffer, which is what makes
    // end-of-stream the sign of success below.
    g_object_set(source, "target-object", nodeName.toUtf8().constData(), "num-buffers", 1, nullptr);
    // The source takes a copy of the descriptor; ours is closed once the pipeline is gone.
    const int connection = openPipeWireConnection();
    if (connection >= 0)
        g_object_set(source, "fd", connection, nullptr);
    GstStructure* props = gst_structure_new("props", "media.type", G_TYPE_STRING, video ? "Video" : "Audio",
                                            "media.category", G_TYPE_STRING, "Capture", nullptr);
    g_object_set(source, "stream-properties", props, nullptr);
    gst_structure_free(props);
    GstCaps* caps = gst_caps_new_empty_simple(video ? "video/x-raw" : "audio/x-raw");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Without clock sync the sink takes the buffer at once instead of waiting for its timestamp.
    g_object_set(sink, "sync", FALSE, nullptr);
    // The pipeline owns the three elements from here on, so releasing it releases them too.
    gst_bin_add_many(GST_BIN(pipeline), source, filter, sink, nullptr);
    bool opened = false;
    if (gst_element_link_many(source, filter, sink, nullptr) &&
        gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        // The state change may finish later, so the outcome is read from the bus. End-of-stream
        // means a buffer came; an error, or no message in 8 seconds, counts as not opened.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 8 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        opened = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    // Elements must be back in the NULL state before their last reference goes, also when linking
    // or starting failed.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (connection >= 0)
        ::close(connection);
    return opened;
}
} // namespace

namespace {
// The devices of the kind the system lists, our own camera left out.
std::vector<CaptureDevice> othersDevices(CaptureMediaType type) {
    auto devices = type == CaptureMediaType::video ? CaptureDeviceDiscovery::videoDevices()
                                                   : CaptureDeviceDiscovery::audioDevices();
    // The name is matched anywhere in any case, the identifier only at its start and in lower
    // case: "My Velmora Cam" is dropped by name, "velmora-1" by identifier.
    std::erase_if(devices, [](const CaptureDevice& device) {
        return device.localizedName.contains(QLatin1String("velmora"), Qt::CaseInsensitive) ||
               device.uniqueID.startsWith(QLatin1String("velmora-"));
    });
    return devices;
}
} // namespace

// Stops at the first device that delivers. Silent devices are waited for one after another, so
// three of them can hold the calling thread for about 24 seconds.
bool CaptureAuthorization::canOpenDevice(CaptureMediaType type) {
    gstreamer::ensureInitialized();
    for (const CaptureDevice& device : othersDevices(type))
        if (readsOneBuffer(device.uniqueID, type))
            return true;
    return false;
}

void CaptureAuthorization::findDevice(CaptureMediaType type, std::function<void(bool found)> answer) {
    Probe probe;
    {
        std::lock_guard lock(stateMutex);
        // The worker uses this copy, so a setProbe call made meanwhile affects only later
        // requests.
        probe = probeOverride();
    }
    (void)QtConcurrent::run([type, answer = std::move(answer), probe] {
        const bool found = probe ? probe(type) : !othersDevices(type).empty();
        if (answer)
            answer(found);
    });
}

bool CaptureAuthorization::webEngineUsesFakeCamera() {
    return qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--use-fake-device-for-media-stream");
}

// A recorded answer comes first, so a denied video request stays denied even with the fake camera
// configured. The fake camera never speaks for audio.
CaptureAuthorizationStatus CaptureAuthorization::authorizationStatus(CaptureMediaType type) {
    std::lock_guard lock(stateMutex);
    const auto it = answers().find(type);
    if (it != answers().end())
        return it->second;
    if (type == CaptureMediaType::video && !probeOverride() && webEngineUsesFakeCamera())
        return CaptureAuthorizationStatus::authorized;
    return CaptureAuthorizationStatus::notDetermined;
}

void CaptureAuthorization::requestAccess(CaptureMediaType type, std::function<void(bool)> answer) {
    Probe probe;
    {
        std::lock_guard lock(stateMutex);
        probe = probeOverride();
    }
    (void)QtConcurrent::run([type, answer = std::move(answer), probe] {
        const bool granted =
            probe ? probe(type)
                  : (type == CaptureMediaType::video && webEngineUsesFakeCamera()) || canOpenDevice(type);
        {
            // Recorded before the callback, so a callback that asks authorizationStatus sees the
            // new answer. A later request checks again and overwrites it: denied can become
            // authorized once a device is plugged in.
            std::lock_guard lock(stateMutex);
            answers()[type] =
                granted ? CaptureAuthorizationStatus::authorized : CaptureAuthorizationStatus::denied;
        }
        if (answer)
            answer(granted);
    });
}

void CaptureAuthorization::setProbe(Probe probe) {
    std::lock_guard lock(stateMutex);
    probeOverride() = std::move(probe);
}

// Forgets the answers only; a probe that was set stays in force.
void CaptureAuthorization::reset() {
    std::lock_guard lock(stateMutex);
    answers().clear();
}

} // namespace velmora::platform
