#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::extension {

// Timers and deferred work on the extension's main run loop. The session code asks this for its connect
// timer, watchdog and restart delay, so that tests can drive time by hand. It is not a third kind of
// queue: the real one hands its work to platform::DispatchQueue::main(); what it adds is timers that can
// be invalidated and a seam a test replaces with a clock of its own.
class RunLoopScheduler {
public:
    using Work = std::function<void()>;

    class Timer {
    public:
        virtual ~Timer() = default;
        // Stops the timer for good; its work never runs again. Main thread only.
        virtual void invalidate() = 0;
    };

    virtual ~RunLoopScheduler() = default;
    // A timer on the main run loop. Main thread only; the work runs on the main thread.
    virtual std::unique_ptr<Timer> scheduleTimer(std::chrono::milliseconds interval, bool repeats,
                                                 Work work) = 0;
    // Queues work on the main queue. Safe from any thread.
    virtual void async(Work work) = 0;
    // The clock the timers run on.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

    // The scheduler of the real main run loop (Qt event loop of the application object's thread).
    static RunLoopScheduler& main();
};

} // namespace velmora::extension
