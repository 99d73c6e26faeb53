/*
 * Draws a push button inside a rectangle shifted by its paddings, and sets the hand cursor on
 * entry and on each move.
 */
#include "app/core/views/NSButtonWithImageSpacing.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace velmora {

NSButtonWithImageSpacing::NSButtonWithImageSpacing(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
    // Without tracking Qt sends move events only while a mouse button is held, and hovering would
    // not reach mouseMoveEvent.
    setMouseTracking(true);
}

QRectF NSButtonWithImageSpacing::drawingRect() const {
    const QRectF bounds = rect();
    // A button 200 wide with a 20 wide icon and a horizontal padding of 10 gives x 10 and width
    // 170; without an icon the width is 190.
    const qreal imageWidth = icon().isNull() ? 0 : iconSize().width();
    return QRectF(bounds.x() + horizontalImagePadding, bounds.y() + verticalImagePadding,
                  bounds.width() - imageWidth - horizontalImagePadding, bounds.height());
}

void NSButtonWithImageSpacing::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = drawingRect().toRect();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void NSButtonWithImageSpacing::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
}

void NSButtonWithImageSpacing::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
}

void NSButtonWithImageSpacing::mouseMoveEvent(QMouseEvent* event) {
    setCursor(Qt::PointingHandCursor);
    QPushButton::mouseMoveEvent(event);
}

} // namespace velmora
