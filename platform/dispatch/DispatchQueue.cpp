/*
 * Runs work on a thread by posting it to a QObject that lives there, so that thread's event loop
 * gives the serial order. A queue made from a label alone owns its thread; the main queue leaves
 * thread_ null and borrows the application's.
 */
#include "platform/dispatch/DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace velmora::platform {

DispatchQueue::DispatchQueue(QString label) : label_(std::move(label)), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(label_);
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start();
}

DispatchQueue::DispatchQueue(QString label, MainTag) : label_(std::move(label)) {
    context_ = std::make_unique<QObject>();
    context_->moveToThread(QCoreApplication::instance()->thread());
}

DispatchQueue::~DispatchQueue() {
    if (thread_) {
        thread_->quit();
        thread_->wait();
        // The context belongs to the stopped thread now; delete it from here.
        context_.reset();
    }
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue queue(QStringLiteral("com.apple.main-thread"), MainTag{});
    return queue;
}

void DispatchQueue::async(Work work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void DispatchQueue::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    // Blocks until the queue's loop has run the work; on the queue's own thread that loop could
    // never get to it, hence the check above.
    QMetaObject::invokeMethod(context_.get(), work, Qt::BlockingQueuedConnection);
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Work work) {
    QObject* ctx = context_.get();
    // The timer starts on the queue's own thread, so the delay counts from when the queue reaches
    // this item, not from the call.
    QMetaObject::invokeMethod(
        ctx,
        [ctx, delay, work = std::move(work)]() mutable { QTimer::singleShot(delay, ctx, std::move(work)); },
        Qt::QueuedConnection);
}

bool DispatchQueue::isCurrent() const {
    return QThread::currentThread() == context_->thread();
}

} // namespace velmora::platform
