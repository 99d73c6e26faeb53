#pragma once

#include "platform/webrtc/VideoFrameBuffer.h"

#include <functional>

namespace velmora::bench {

// The extension program joined as the shipped one joins it (provider, device, WebRTC session, the frame
// slot), for a child process of a benchmark, serving `rate` frames a second (0: the machine's own rate).
// onFrame sees each received frame as it goes into the slot, onEmpty each emptying of the slot; both on
// GStreamer's or the session's threads. Runs the event loop until the process is ended.
int runExtensionProgram(int rate, std::function<void(const platform::webrtc::VideoFrameBuffer&)> onFrame,
                        std::function<void()> onEmpty = {});

} // namespace velmora::bench
