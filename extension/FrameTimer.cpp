#include "extension/FrameTimer.h"

#include "platform/cameraextension/ThreadPriority.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::extension {

using Clock = std::chrono::steady_clock;

struct FrameTimer::State {
    std::chrono::nanoseconds period;
    std::function<void()> handler;
    std::atomic<bool> cancelled{false};
    std::mutex tickMutex; // held while a tick runs, so cancel can wait for it
    Clock::time_point next;
    Clock::time_point lastNew; // when the last kicked tick ran
    bool kicked = false;       // the next tick serves something new
    QTimer* timer = nullptr;   // lives on the queue's thread

    void schedule() {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        // Qt timers have millisecond steps: wake a little early and sleep out the rest precisely.
        timer->start(std::max<std::chrono::milliseconds::rep>(0, wait.count() - 1));
    }

    void fire() {
        if (cancelled)
            return;
        std::this_thread::sleep_until(next);
        {
            std::lock_guard lock(tickMutex);
            if (cancelled)
                return;
            handler();
        }
        if (kicked) {
            // New frames come about a period apart, some a little late: the tick that repeats the last one
            // waits half a period longer, so a late frame is not held behind it.
            kicked = false;
            lastNew = next;
            next += period + period / 2;
        } else {
            next += period;
        }
        const auto now = Clock::now();
        if (next < now) // skip what was missed
            next += period * ((now - next) / period + 1);
        schedule();
    }

    void kick() {
        if (cancelled || !timer)
            return;
        // Spaced from the last new frame only: a repeat that just went out does not hold a new one back.
        next = std::max(Clock::now(), lastNew + period * 3 / 4);
        kicked = true;
        schedule();
    }
};

FrameTimer::FrameTimer(platform::DispatchQueue& queue, std::chrono::nanoseconds period,
                       std::function<void()> handler)
    : queue_(queue), state_(std::make_shared<State>()) {
    state_->period = period;
    state_->handler = std::move(handler);
}

FrameTimer::~FrameTimer() {
    cancel();
}

void FrameTimer::resume() {
    std::shared_ptr<State> state = state_;
    QObject* context = queue_.context();
    queue_.async([state, context] {
        if (state->cancelled || state->timer)
            return;
        // Frames are what the user sees: a tick must not wait behind background work.
        platform::camera::raiseCurrentThreadPriority();
        state->timer = new QTimer(context);
        state->timer->setTimerType(Qt::PreciseTimer);
        state->timer->setSingleShot(true);
        std::weak_ptr<State> weak = state;
        QObject::connect(state->timer, &QTimer::timeout, state->timer, [weak] {
            if (auto s = weak.lock())
                s->fire();
        });
        state->next = Clock::now();
        state->lastNew = state->next - state->period;
        state->timer->start(0);
    });
}

std::function<void()> FrameTimer::kicker() const {
    return [weak = std::weak_ptr<State>(state_), queue = &queue_] {
        if (const auto state = weak.lock())
            queue->async([state] { state->kick(); });
    };
}

void FrameTimer::cancel() {
    if (state_->cancelled.exchange(true))
        return;
    if (!queue_.isCurrent()) {
        std::lock_guard lock(state_->tickMutex);
    }
    std::shared_ptr<State> state = state_;
    queue_.async([state] {
        delete state->timer;
        state->timer = nullptr;
    });
}

} // namespace velmora::extension
