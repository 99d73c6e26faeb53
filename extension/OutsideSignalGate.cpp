/*
 * Decides whether a notification from outside may act, and keeps count of those that may not.
 * admit() first adds what was merged away earlier, then tests the gate; on success it stamps the
 * time and marks work in flight, which finished() clears or the limit lets lapse.
 */
#include "extension/OutsideSignalGate.h"

#include "platform/foundation/Log.h"

namespace velmora::extension {

OutsideSignalGate::OutsideSignalGate(QString name, std::chrono::milliseconds minInterval,
                                     std::chrono::milliseconds inFlightLimit, Clock clock)
    : name_(std::move(name)), minInterval_(minInterval), inFlightLimit_(inFlightLimit),
      clock_(std::move(clock)) {}

// An empty clock_ falls back to the steady clock; a supplied one lets the caller control the time.
std::chrono::steady_clock::time_point OutsideSignalGate::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool OutsideSignalGate::inFlight() const {
    // A start that never finished (no answer came) holds the gate no longer than the limit.
    return inFlight_ && now() - lastAdmitted_ < inFlightLimit_;
}

bool OutsideSignalGate::admit(quint64 merged) {
    if (merged > 0)
        drop(merged);
    // lastAdmitted_ holds no real time before the first admission, hence admittedBefore_. With
    // both durations 0, no elapsed time is below them and each signal passes.
    if (admittedBefore_ && (inFlight() || now() - lastAdmitted_ < minInterval_)) {
        drop(1);
        return false;
    }
    if (droppedSinceLast_ > 0)
        Log::system(Log::Level::info, QStringLiteral("outside %1: %2 dropped since the last one acted on, "
                                                     "%3 in all")
                                          .arg(name_)
                                          .arg(droppedSinceLast_)
                                          .arg(droppedTotal_));
    admittedBefore_ = true;
    inFlight_ = true;
    lastAdmitted_ = now();
    droppedSinceLast_ = 0;
    nextReport_ = 1;
    return true;
}

void OutsideSignalGate::drop(quint64 count) {
    droppedSinceLast_ += count;
    droppedTotal_ += count;
    // A flood gets a handful of lines, not one per signal.
    if (droppedSinceLast_ >= nextReport_) {
        Log::system(Log::Level::info, QStringLiteral("outside %1: %2 dropped so far, %3 in all")
                                          .arg(name_)
                                          .arg(droppedSinceLast_)
                                          .arg(droppedTotal_));
        // The count can jump by more than one, so step past it: 250 merged at once log one line
        // here and move nextReport_ from 1 to 1000.
        while (nextReport_ <= droppedSinceLast_)
            nextReport_ *= 10;
    }
}

} // namespace velmora::extension
