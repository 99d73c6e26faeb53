/*
 * Shows a row of small coloured indicators on a see-through background. An indicator keeps its
 * state in its own palette: setIndicator() writes the colour and indicatorColour() reads it back,
 * so there is no separate flag to keep in step. Each starts light grey, neither good nor bad,
 * until a first report arrives.
 */
#include "app/webcamera/ReachabilityView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>

namespace velmora {

namespace {
QWidget* makeDot(QWidget* parent, const QString& name, const QString& tip) {
    auto* dot = new QWidget(parent);
    dot->setObjectName(name);
    dot->setToolTip(tip);
    dot->setFixedSize(10, 10);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // dot's colour would not show.
    dot->setAutoFillBackground(true);
    QPalette p = dot->palette();
    p.setColor(QPalette::Window, Qt::lightGray);
    dot->setPalette(p);
    return dot;
}
} // namespace

ReachabilityView::ReachabilityView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reachabilityView"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentView"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    internetView = makeDot(content, QStringLiteral("internetView"), tr("Internet"));
    frontendView = makeDot(content, QStringLiteral("frontendView"), tr("Web camera page"));
    socketView = makeDot(content, QStringLiteral("socketView"), tr("Live picture"));
    row->addWidget(internetView);
    row->addWidget(frontendView);
    row->addWidget(socketView);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
    contentView = content;
}

void ReachabilityView::setSocketState(bool live) {
    // Queued even when the caller is on the main thread, so the colour has not changed yet when
    // this returns. With this view as the context object, a call still waiting when the view is
    // destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, live] {
            if (socketView)
                setIndicator(socketView, live);
        },
        Qt::QueuedConnection);
}

void ReachabilityView::setIndicator(QWidget* indicator, bool good) {
    if (!indicator)
        return;
    QPalette p = indicator->palette();
    p.setColor(QPalette::Window, good ? goodColour() : badColour());
    indicator->setPalette(p);
}

QColor ReachabilityView::indicatorColour(const QWidget* indicator) {
    // A null indicator gives an invalid colour, which equals neither the good nor the bad one.
    return indicator ? indicator->palette().color(QPalette::Window) : QColor();
}

void ReachabilityView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Under the default mode, painting a transparent colour leaves the old pixels as they are;
    // Source replaces them, so the area really becomes clear.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
}

} // namespace velmora
