#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace velmora {

// The capture bar's countdown: once a second `counter` goes down by one until it reaches `timerLimit`;
// every value is published through counterChanged. It fires nothing itself: the bar watches the value.
class Stop_Watch : public QObject {
    Q_OBJECT
    Q_PROPERTY(int counter READ counter NOTIFY counterChanged)
    Q_PROPERTY(int timerLimit READ timerLimit CONSTANT)
public:
    explicit Stop_Watch(QObject* parent = nullptr);

    int counter() const { return counter_; }
    int timerLimit() const { return timerLimit_; }
    bool isCounting() const { return counter_ > timerLimit_; }

    // Counts down from n. A countdown still scheduled is cancelled first, so that a restart never
    // counts two steps a second.
    void start(int seconds);
    void tick();

signals:
    void counterChanged(int value);

private:
    void setCounter(int value);

    int counter_ = 0;
    int timerLimit_ = 0;
    QPointer<QTimer> timer_;
};

} // namespace velmora
