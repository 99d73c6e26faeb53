#pragma once

#include <initializer_list>

namespace velmora::platform::gstreamer {

// Initialises GStreamer once per process. Every thread that makes elements calls this first: GStreamer
// hands out no element while another thread is still inside gst_init, so a caller must wait for it, not
// only skip it once it is done.
void ensureInitialized();

// Starts GStreamer and makes one of each named element and lets it go, so that their plugins are loaded
// (the first load takes most of a second) before a pipeline needs them. Blocking; any thread.
void loadElements(std::initializer_list<const char*> factories);

} // namespace velmora::platform::gstreamer
