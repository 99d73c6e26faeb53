#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace velmora::platform {

// A serial queue: work submitted to it runs one item at a time, in order, on the queue's own thread.
// The main queue runs on the application's main thread (the Qt event loop).
class DispatchQueue {
public:
    using Work = std::function<void()>;

    explicit DispatchQueue(QString label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // The queue of the thread the application object lives on. Needs a QCoreApplication.
    static DispatchQueue& main();

    const QString& label() const { return label_; }

    void async(Work work);
    // Runs the work on the queue and waits for it. Called from the queue itself, it runs at once
    // instead of deadlocking.
    void sync(const Work& work);
    void asyncAfter(std::chrono::milliseconds delay, Work work);

    // True when the caller runs on this queue's thread.
    bool isCurrent() const;
    // The object that lives on the queue's thread: a context for timers and queued calls.
    QObject* context() const { return context_.get(); }

private:
    struct MainTag {};
    DispatchQueue(QString label, MainTag);

    QString label_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
};

} // namespace velmora::platform
