/*
 * Hands the arena limit to mallopt, or ignores it where M_ARENA_MAX is not defined.
 */
#include "platform/foundation/MemoryArenas.h"

#include <malloc.h>

namespace velmora::platform {

void limitMemoryArenas(int arenas) {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, arenas);
#else
    (void)arenas;
#endif
}

} // namespace velmora::platform
