#pragma once

#include "tests/support/Wait.h"

#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmora::test {

// Runs code that must not block on the FIFO at `fifo` on a thread of its own, and waits for it with a
// scaled timeout: whether it finished by then. Code still blocked on the FIFO is let go (a writer opens and
// closes it, so the reader meets its end) before this returns, so the test goes on and says which file held
// it instead of hanging until the test runner's limit.
inline bool finishesPastFifo(const QString& fifo, const std::function<void()>& read, int timeoutMs = 20000) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread reader([&] {
        read();
        const std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    const bool inTime =
        changed.wait_for(lock, std::chrono::milliseconds(scaledTimeout(timeoutMs)), [&] { return done; });
    // Let go of every open the code makes of the FIFO until it is through.
    const QByteArray name = QFile::encodeName(fifo);
    for (int attempt = 0; !done; ++attempt) {
        lock.unlock();
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        lock.lock();
        if (!changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; }) &&
            attempt > scaledTimeout(60000) / 50) {
            std::fprintf(stderr, "blocked for good on the FIFO %s\n", name.constData());
            std::abort();
        }
    }
    lock.unlock();
    reader.join();
    return inTime;
}

} // namespace velmora::test
