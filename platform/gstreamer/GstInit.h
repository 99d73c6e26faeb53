#pragma once

namespace velmora::platform::gstreamer {

// Initialises GStreamer once per process. Every thread that makes elements calls this first: GStreamer
// hands out no element while another thread is still inside gst_init, so a caller must wait for it, not
// only skip it once it is done.
void ensureInitialized();

} // namespace velmora::platform::gstreamer
