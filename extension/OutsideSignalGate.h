#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace velmora::extension {

// Lets through at most one notification from outside the system per interval, and only while no start
// it caused is still in flight; counts the rest and logs the count (at the next one let through, and
// when the count reaches 1, 10, 100, ...). Main thread.
class OutsideSignalGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    OutsideSignalGate(QString name, std::chrono::milliseconds minInterval,
                      std::chrono::milliseconds inFlightLimit, Clock clock = {});

    // True when this one may act. merged: how many of the same kind were already dropped before this one
    // reached us; they count as dropped here.
    bool admit(quint64 merged = 0);
    // What was let through has done its work (or failed): the next one need not wait for it.
    void finished() { inFlight_ = false; }
    bool inFlight() const;
    quint64 droppedTotal() const { return droppedTotal_; }

private:
    void drop(quint64 count);
    std::chrono::steady_clock::time_point now() const;

    const QString name_;
    const std::chrono::milliseconds minInterval_;
    const std::chrono::milliseconds inFlightLimit_;
    Clock clock_;
    bool admittedBefore_ = false;
    bool inFlight_ = false;
    std::chrono::steady_clock::time_point lastAdmitted_;
    quint64 droppedSinceLast_ = 0;
    quint64 droppedTotal_ = 0;
    quint64 nextReport_ = 1;
};

} // namespace velmora::extension
