/*
 * Runs timers on Qt's event loop and passes deferred work to the platform's main dispatch queue,
 * both behind the RunLoopScheduler interface.
 */
#include "extension/RunLoopScheduler.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QPointer>
#include <QTimer>

namespace velmora::extension {

namespace {

class QtTimer final : public RunLoopScheduler::Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool repeats, RunLoopScheduler::Work work)
        : timer_(new QTimer) {
        timer_->setSingleShot(!repeats);
        timer_->setInterval(interval);
        timer_->setTimerType(Qt::PreciseTimer);
        // The timer is its own context object, so the work runs on the thread that constructed the
        // timer and the connection ends when the timer is deleted.
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(work));
        timer_->start();
    }
    ~QtTimer() override { invalidate(); }
    void invalidate() override {
        if (timer_) {
            timer_->stop();
            // The work may be the caller of invalidate(): delete the timer once it has returned.
            timer_->deleteLater();
            // Nulling the pointer turns a repeated call, such as the destructor's after an
            // explicit invalidate(), into a no-op.
            timer_ = nullptr;
        }
    }

private:
    QTimer* timer_;
};

class QtMainScheduler final : public RunLoopScheduler {
public:
    std::unique_ptr<Timer> scheduleTimer(std::chrono::milliseconds interval, bool repeats,
                                         Work work) override {
        return std::make_unique<QtTimer>(interval, repeats, std::move(work));
    }
    void async(Work work) override { platform::DispatchQueue::main().async(std::move(work)); }
};

} // namespace

RunLoopScheduler& RunLoopScheduler::main() {
    // Built on the first call; C++11 makes that initialization thread-safe.
    static QtMainScheduler scheduler;
    return scheduler;
}

} // namespace velmora::extension
