/*
 * Lowers the calling thread's nice value to -10, and leaves it alone when it is already that low.
 */
#include "platform/cameraextension/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora::platform::camera {

void raiseCurrentThreadPriority() {
    // getpriority can rightly return -1, so only errno tells a failure.
    errno = 0;
    const auto tid = static_cast<id_t>(gettid());
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && nice > -10)
        setpriority(PRIO_PROCESS, tid, -10);
}

} // namespace velmora::platform::camera
