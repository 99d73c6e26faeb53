#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace velmora {

// A strip of three dots: the internet connection, the web camera page (front end) and the page's live
// picture (socket). Green is good, red is bad.
class ReachabilityView : public QWidget {
    Q_OBJECT
public:
    explicit ReachabilityView(QWidget* parent = nullptr);

    QPointer<QWidget> contentView;
    QPointer<QWidget> internetView;
    QPointer<QWidget> frontendView;
    QPointer<QWidget> socketView;

    static QColor goodColour() { return QColor(0x34, 0xc7, 0x59); }
    static QColor badColour() { return QColor(0xff, 0x3b, 0x30); }

    // Any thread: the change is queued to the main thread, in call order.
    void setSocketState(bool live);
    // Main thread.
    static void setIndicator(QWidget* indicator, bool good);
    static QColor indicatorColour(const QWidget* indicator);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora
