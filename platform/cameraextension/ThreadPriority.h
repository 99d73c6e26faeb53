#pragma once

namespace velmora::platform::camera {

// Asks that the calling thread be scheduled ahead of background work (a better nice level); without the
// right to, nothing changes. For short, periodic frame work only.
void raiseCurrentThreadPriority();

} // namespace velmora::platform::camera
