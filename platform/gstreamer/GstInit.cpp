/*
 * Starts GStreamer behind one process-wide flag, so direct callers and loadElements() may come in
 * any order.
 */
#include "platform/gstreamer/GstInit.h"

#include <gst/gst.h>
#include <mutex>

namespace velmora::platform::gstreamer {

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void loadElements(std::initializer_list<const char*> factories) {
    ensureInitialized();
    // A factory that cannot be made gives null and is skipped.
    for (const char* factory : factories)
        if (GstElement* element = gst_element_factory_make(factory, nullptr))
            gst_object_unref(element);
}

} // namespace velmora::platform::gstreamer
