#include "platform/avfoundation/QtDeviceMonitorGuard.h"

#include "platform/gstreamer/GstInit.h"

#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <atomic>
#include <gst/gst.h>
#include <vector>

namespace velmora::platform::QtDeviceMonitorGuard {

namespace {
// The providers Qt's monitor (filter: every class, no caps) listens to: every registered one of marginal
// rank or above. Providers are one per factory, so these are the very objects Qt's monitor holds.
std::vector<GstDeviceProvider*>& providers() {
    static std::vector<GstDeviceProvider*> list;
    return list;
}

// Whether Qt's watch on its monitor's bus still runs: it does while the application's event loop can.
std::atomic<bool> qtWatching{false};

// Qt's device list keeps cameras only (it lists sound devices through the sound server, not this monitor),
// and so owns a reference of a removed device only when it is a camera.
bool qtKeeps(GstDevice* device) {
    return gst_device_has_classes(device, "Video/Source");
}

// A monitor's filter passes a device only when its caps can meet the filter's; Qt's takes any caps, so
// every device but one with empty caps.
bool passesQtFilter(GstDevice* device) {
    GstCaps* caps = gst_device_get_caps(device);
    const bool passes = caps && !gst_caps_is_empty(caps);
    if (caps)
        gst_caps_unref(caps);
    return passes;
}

// PipeWire's device provider makes a device of every stream node, and of a stream that names no format (a
// camera reader that takes whatever the camera gives) one without caps: every monitor's filter then
// asserts on it, once as it comes and once as it goes, in Qt's monitor and in any other of the process.
// Such a device is given empty caps as it is made: it meets no filter, and so reaches no list.
GObjectSetPropertyFunc deviceSetProperty = nullptr;

void setDeviceProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    if (pspec->value_type != GST_TYPE_CAPS || g_value_get_boxed(value)) {
        deviceSetProperty(object, id, value, pspec);
        return;
    }
    GValue empty = G_VALUE_INIT;
    g_value_init(&empty, GST_TYPE_CAPS);
    g_value_take_boxed(&empty, gst_caps_new_empty());
    deviceSetProperty(object, id, &empty, pspec);
    g_value_unset(&empty);
}

// A device's properties are set through the class that has them, whatever the device's own class: one
// place for every provider's devices, the PipeWire provider's among them.
void giveEveryDeviceCaps() {
    auto* deviceClass = G_OBJECT_CLASS(g_type_class_ref(GST_TYPE_DEVICE)); // held for the process
    deviceSetProperty = deviceClass->set_property;
    deviceClass->set_property = setDeviceProperty;
}

// As the monitor decides it: a device of a provider Qt's monitor does not hold, or of one another provider
// hides, is not passed on to Qt.
bool reachesQt(GstDeviceProvider* provider) {
    bool held = false;
    for (GstDeviceProvider* p : providers())
        held = held || p == provider;
    GstDeviceProviderFactory* factory = gst_device_provider_get_factory(provider);
    if (!held || !factory)
        return false;
    const char* name = GST_OBJECT_NAME(factory);
    for (GstDeviceProvider* other : providers()) {
        gchar** hides = gst_device_provider_get_hidden_providers(other);
        bool found = false;
        for (gchar** h = hides; h && *h; ++h)
            found = found || g_strcmp0(*h, name) == 0;
        g_strfreev(hides);
        if (found)
            return false;
    }
    return true;
}

// A device's "removed" is emitted on the provider's thread just before its removal is posted, so before
// Qt's watch on the main loop sees it. (The monitor takes the provider's bus messages with a sync handler
// that drops them, so the bus's own "sync-message" never comes.)
gboolean onDeviceRemoved(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 1 || !qtWatching.load())
        return TRUE;
    auto* device = GST_DEVICE(g_value_get_object(&values[0]));
    GstObject* parent = gst_object_get_parent(GST_OBJECT(device));
    if (!parent)
        return TRUE;
    // The reference Qt's removal takes without owning it; of a device it keeps it owns one already.
    if (GST_IS_DEVICE_PROVIDER(parent) && reachesQt(GST_DEVICE_PROVIDER(parent)) && passesQtFilter(device) &&
        !qtKeeps(device))
        gst_object_ref(device);
    gst_object_unref(parent);
    return TRUE;
}

void install() {
    giveEveryDeviceCaps();
    GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_MARGINAL);
    for (GList* l = factories; l; l = l->next) {
        GstDeviceProvider* provider = gst_device_provider_factory_get(GST_DEVICE_PROVIDER_FACTORY(l->data));
        if (provider)
            providers().push_back(provider); // held for the process, as Qt's monitor holds it
    }
    gst_plugin_feature_list_free(factories);
    // The signal is made with the device class; the class stays for the process.
    g_type_class_ref(GST_TYPE_DEVICE);
    const guint removed = g_signal_lookup("removed", GST_TYPE_DEVICE);
    g_signal_add_emission_hook(removed, 0, onDeviceRemoved, nullptr, nullptr);
    // Once the event loop is gone Qt's watch no longer runs, and takes no reference back.
    qAddPostRoutine([] { qtWatching = false; });
}
} // namespace

void bringUpQtMultimedia() {
    static const bool done = [] {
        gstreamer::ensureInitialized();
        // In place before Qt's monitor starts its providers, so no removal comes between; Qt's integration
        // makes and starts its monitor as it is created, which the device list asks for here.
        install();
        qtWatching = true;
        QMediaDevices::videoInputs();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace velmora::platform::QtDeviceMonitorGuard
