/*
 * Counts seconds down with a repeating timer that belongs to the object.
 */
#include "app/mainwindow/capture/Stop_Watch.h"

namespace velmora {

Stop_Watch::Stop_Watch(QObject* parent) : QObject(parent) {}

void Stop_Watch::start(int seconds) {
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
    setCounter(seconds);
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &Stop_Watch::tick);
    timer_ = timer;
    timer->start();
}

// After start(3), 3 is published at once, then 2, 1 and 0 at one-second steps; the fourth tick
// finds the limit reached and drops the timer without publishing.
void Stop_Watch::tick() {
    if (counter_ > timerLimit_) {
        setCounter(counter_ - 1);
        return;
    }
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
}

void Stop_Watch::setCounter(int value) {
    counter_ = value;
    emit counterChanged(value);
}

} // namespace velmora
