/*
 * Checks the order, threads and re-entrancy of a serial work queue, waiting with a blocking sync
 * or with waitFor, which has to let the main thread's queued work run.
 */
#include "platform/dispatch/DispatchQueue.h"

#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using velmora::platform::DispatchQueue;

TEST(DispatchQueue, RunsWorkInOrderOnItsOwnThread) {
    DispatchQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    QThread* mainThread = QThread::currentThread();
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            if (QThread::currentThread() == mainThread)
                offMain = false;
        });
    // Queued behind the hundred items, so its return means they have run and `order` can be read
    // without a lock.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(offMain);
}

TEST(DispatchQueue, SyncFromTheQueueItselfDoesNotDeadlock) {
    DispatchQueue queue("test.reentrant");
    int ran = 0;
    // The inner sync starts on the queue's own thread; waiting there for itself would hang.
    queue.sync([&] { queue.sync([&] { ++ran; }); });
    EXPECT_EQ(ran, 1);
}

TEST(DispatchQueue, AsyncAfterAndMainQueue) {
    DispatchQueue queue("test.after");
    std::atomic<bool> later{false};
    // Written and read on the main thread, so unlike `later` it needs no atomic.
    bool onMain = false;
    queue.asyncAfter(std::chrono::milliseconds(20), [&] {
        later = true;
        DispatchQueue::main().async([&] { onMain = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    });
    ASSERT_TRUE(velmora::test::waitFor([&] { return later && onMain; }));
    EXPECT_TRUE(onMain);
}
