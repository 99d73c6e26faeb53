/*
 * Lists cameras and microphones by asking PipeWire's registry, with Qt Multimedia as the fallback.
 * A query builds a private main loop, collects matching nodes through C callbacks and runs until
 * the server has confirmed that its list is complete, an error arrives or the time is up. The loop
 * runs on the calling thread, so the caller blocks meanwhile. A replacement source for the cameras
 * is shared between threads under a mutex.
 */
#include "platform/avfoundation/CaptureDeviceDiscovery.h"

#include "platform/avfoundation/QtDeviceMonitorGuard.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>
#include <cstring>
#include <mutex>
#include <optional>
#include <pipewire/pipewire.h>

namespace velmora::platform {

namespace {
std::mutex sourceMutex;
CaptureDeviceDiscovery::Source& replacement() {
    static CaptureDeviceDiscovery::Source source;
    return source;
}

// One look at the PipeWire registry: its video sources as they are now. Nothing when PipeWire cannot be
// reached.
struct RegistryLook {
    // The callbacks receive this object's address as their data, so it must stay in place until
    // both listeners are removed.
    const char* mediaClass = "Video/Source";
    std::vector<CaptureDevice> devices;
    pw_main_loop* loop = nullptr;
    int pending = 0;
};

// Runs once for each object the registry announces, of whatever kind; only nodes whose media class
// matches exactly are kept.
void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* look = static_cast<RegistryLook*>(data);
    if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
        return;
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (!mediaClass || std::strcmp(mediaClass, look->mediaClass) != 0)
        return;
    const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    // The label falls back from description to node name to empty, the identifier from node name
    // to the registry id. A node with neither text and id 42 becomes an empty label with
    // identifier "42".
    look->devices.push_back({QString::fromUtf8(description ? description : (name ? name : "")),
                             name ? QString::fromUtf8(name) : QString::number(id)});
}

void onDone(void* data, uint32_t id, int seq) {
    auto* look = static_cast<RegistryLook*>(data);
    // The sequence number ties this event to the sync sent below, so a done event for another
    // request does not end the loop early.
    if (id == PW_ID_CORE && seq == look->pending)
        pw_main_loop_quit(look->loop);
}

void onError(void* data, uint32_t id, int, int, const char*) {
    // Errors on other objects are ignored; only one on the core itself ends the look.
    if (id == PW_ID_CORE)
        pw_main_loop_quit(static_cast<RegistryLook*>(data)->loop);
}

void onTimeout(void* data, uint64_t) {
    pw_main_loop_quit(static_cast<pw_main_loop*>(data));
}

std::optional<std::vector<CaptureDevice>> pipeWireSources(const char* mediaClass) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    RegistryLook look;
    look.mediaClass = mediaClass;
    look.loop = pw_main_loop_new(nullptr);
    if (!look.loop)
        return std::nullopt;
    pw_context* context = pw_context_new(pw_main_loop_get_loop(look.loop), nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    std::optional<std::vector<CaptureDevice>> result;
    if (core) {
        // Both tables are filled by position, so the order of the entries must follow PipeWire's
        // structs. They are static because the listeners keep pointers to them.
        static const pw_registry_events registryEvents = {PW_VERSION_REGISTRY_EVENTS, onGlobal, nullptr};
        static const pw_core_events coreEvents = {
            PW_VERSION_CORE_EVENTS, nullptr, onDone, nullptr, onError, nullptr, nullptr, nullptr, nullptr};
        pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        spa_hook registryListener{}, coreListener{};
        pw_registry_add_listener(registry, &registryListener, &registryEvents, &look);
        pw_core_add_listener(core, &coreListener, &coreEvents, &look);
        // A PipeWire that does not answer must not hold the caller.
        spa_source* timer = pw_loop_add_timer(pw_main_loop_get_loop(look.loop), onTimeout, look.loop);
        // Five seconds from now, fired once: the interval is null and the time is not absolute.
        timespec timeout{5, 0};
        pw_loop_update_timer(pw_main_loop_get_loop(look.loop), timer, &timeout, nullptr, false);
        // The server handles requests in order, so its done event comes after the objects
        // announced for the registry request above. The loop is not running yet, so pending is set
        // before onDone can compare it.
        look.pending = pw_core_sync(core, PW_ID_CORE, 0);
        pw_main_loop_run(look.loop);
        // Once connected there is a result however the loop ended. After a timeout it holds the
        // nodes seen so far, perhaps none.
        result = look.devices;
        // Teardown runs inwards out: listeners, registry, core, context and last the loop they all
        // depend on.
        spa_hook_remove(&coreListener);
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        pw_core_disconnect(core);
    }
    if (context)
        pw_context_destroy(context);
    pw_main_loop_destroy(look.loop);
    return result;
}
} // namespace

std::vector<CaptureDevice> CaptureDeviceDiscovery::videoDevices() {
    {
        std::lock_guard lock(sourceMutex);
        // The replacement runs with the mutex held, so it must not call videoDevices or setSource
        // itself.
        if (replacement())
            return replacement()();
    }
    // PipeWire's registry answers with the sources as they are at this moment; the multimedia device
    // list serves where PipeWire does not run.
    if (auto sources = pipeWireSources("Video/Source"))
        return *sources;
    QtDeviceMonitorGuard::bringUpQtMultimedia();
    std::vector<CaptureDevice> devices;
    for (const QCameraDevice& camera : QMediaDevices::videoInputs())
        devices.push_back({camera.description(), QString::fromUtf8(camera.id())});
    return devices;
}

std::vector<CaptureDevice> CaptureDeviceDiscovery::audioDevices() {
    // An empty list from PipeWire is still an answer: with no microphone attached the result is
    // empty, and Qt Multimedia is asked only when no connection was made.
    if (auto sources = pipeWireSources("Audio/Source"))
        return *sources;
    QtDeviceMonitorGuard::bringUpQtMultimedia();
    std::vector<CaptureDevice> devices;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        devices.push_back({input.description(), QString::fromUtf8(input.id())});
    return devices;
}

void CaptureDeviceDiscovery::setSource(Source source) {
    std::lock_guard lock(sourceMutex);
    replacement() = std::move(source);
}

} // namespace velmora::platform
