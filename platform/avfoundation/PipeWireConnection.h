#pragma once

namespace velmora::platform {

// A connection of its own to the PipeWire that runs now (PIPEWIRE_REMOTE in the runtime folder), or -1.
// GStreamer's PipeWire elements otherwise ride on the connection the process opened first (the multimedia
// device monitor's, made with the first media player), and on that one a PipeWire restarted since never
// answers. Hand it to an element's "fd" property (the element takes a copy) and close it once the
// pipeline is gone.
int openPipeWireConnection();

} // namespace velmora::platform
