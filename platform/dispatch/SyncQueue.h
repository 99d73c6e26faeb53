#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::platform {

// A serial queue for synchronous work only: like DispatchQueue::sync, work runs one item at a time and a
// call from inside runs at once, but on the caller's thread while the queue is held. No thread hop: waking
// an idle queue thread costs tens of milliseconds at times on a busy machine, more than a frame period
// allows, and the logging service's callers wait for it on every record.
class SyncQueue {
public:
    explicit SyncQueue(QString label) : label_(std::move(label)) {}
    SyncQueue(const SyncQueue&) = delete;
    SyncQueue& operator=(const SyncQueue&) = delete;

    const QString& label() const { return label_; }

    void sync(const std::function<void()>& work) {
        if (isCurrent()) {
            work();
            return;
        }
        std::lock_guard lock(mutex_);
        owner_ = std::this_thread::get_id();
        work();
        owner_ = std::thread::id();
    }

    // True while the caller's thread holds the queue.
    bool isCurrent() const { return owner_.load() == std::this_thread::get_id(); }

private:
    QString label_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace velmora::platform
