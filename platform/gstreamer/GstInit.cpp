#include "platform/gstreamer/GstInit.h"

#include <gst/gst.h>
#include <mutex>

namespace velmora::platform::gstreamer {

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

} // namespace velmora::platform::gstreamer
