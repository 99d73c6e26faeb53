#pragma once

namespace velmora::platform {

// Qt Multimedia 6.4's GStreamer device list gives one reference too many back for every removed device of
// a class it does not keep (anything but a camera: a camera reader's stream node, a video sink, a
// microphone): the device is freed while the removal message still holds it, and GLib reports the
// message's own unref as critical. The guard gives that reference back before Qt's handler runs.
// PipeWire's device provider makes a device without caps of a stream that names no format (a camera
// reader that takes any), on which every device monitor's filter asserts; the guard gives such a device
// empty caps, so that no monitor of the process lists it or says anything of it.
namespace QtDeviceMonitorGuard {

// Brings up Qt Multimedia's media integration (and with it Qt's device monitor) with the guard in place.
// Every use of Qt Multimedia in the application goes through this first; only the first call does work.
// Main thread.
void bringUpQtMultimedia();

} // namespace QtDeviceMonitorGuard

} // namespace velmora::platform
