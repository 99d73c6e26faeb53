#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QtGlobal>
#include <functional>

namespace velmora::test {

// How many times longer a wait may take in this build than in the plain one: the build sets it
// (VELMORA_TEST_TIME_SCALE, larger under the sanitizers, whose unoptimised and checked code runs several
// times slower), and the variable of that name overrides it for a run.
inline int timeScale() {
    static const int scale = [] {
        bool ok = false;
        const int fromRun = qEnvironmentVariableIntValue("VELMORA_TEST_TIME_SCALE", &ok);
        if (ok && fromRun > 0)
            return fromRun;
#ifdef VELMORA_TEST_TIME_SCALE
        return VELMORA_TEST_TIME_SCALE;
#else
        return 1;
#endif
    }();
    return scale;
}

// A wait's timeout in this build; every wait that is not waitFor's goes through it.
inline int scaledTimeout(int timeoutMs) {
    return timeoutMs * timeScale();
}

// The longest a test waits, a step, for a program it starts as a process of its own (to come up, show a
// window, answer over the accessibility bus, end): a whole application with a web engine beside its own
// session services, on a machine that runs several such at once. Scaled as every other wait.
inline constexpr int programWaitMs = 240000;

// Runs the event loop until the condition holds or the timeout passes; gives back whether it held.
// Timeouts are generous on purpose: tests wait for states, never for a fixed time. The timeout scales with
// the build.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(scaledTimeout(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

} // namespace velmora::test
