#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::extension {

// A serial queue for synchronous work only: like a dispatch queue's sync, the work runs on the caller's
// thread while the queue is held, one item at a time. No thread hop: waking an idle queue thread costs
// tens of milliseconds at times on a busy machine, more than a frame period allows.
class SerialQueue {
public:
    explicit SerialQueue(QString label) : label_(std::move(label)) {}
    const QString& label() const { return label_; }

    void sync(const std::function<void()>& work) {
        if (owner_ == std::this_thread::get_id()) { // called from inside: run at once, as the queue's own
            work();
            return;
        }
        std::lock_guard lock(mutex_);
        owner_ = std::this_thread::get_id();
        work();
        owner_ = std::thread::id();
    }

private:
    QString label_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace velmora::extension
