#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::extension {

// A strict repeating timer on a serial queue: ticks keep to start + n * period (no drift), the first
// one at once. When a tick comes too late for the next deadline, missed ticks are skipped, not bunched.
// A kick (kicker()) moves the next tick forward, and the ticks after it count from there.
class FrameTimer {
public:
    FrameTimer(platform::DispatchQueue& queue, std::chrono::nanoseconds period,
               std::function<void()> handler);
    ~FrameTimer();
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    void resume();
    // No tick starts after this returns (one already running finishes).
    void cancel();
    // Something new to show: from any thread, the returned call brings the next tick forward to now, or to
    // three quarters of a period after the last one it brought forward, so a new frame does not wait out
    // the period; the ticks after it count from there. Harmless once the timer is gone.
    std::function<void()> kicker() const;

private:
    struct State;
    platform::DispatchQueue& queue_;
    std::shared_ptr<State> state_;
};

} // namespace velmora::extension
