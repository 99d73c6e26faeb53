#pragma once

namespace velmora::platform {

// Caps the allocator's per-thread arenas for a long-running process whose threads come and go (each WebRTC
// session starts its own streaming threads). Without a cap every new thread may get an arena of its own,
// and what a finished session freed there stays resident: the camera extension grew by a fifth in ten
// minutes of look changes, and stayed flat with the cap. Call first thing in main.
void limitMemoryArenas(int arenas = 2);

} // namespace velmora::platform
