/*
 * Builds a closed outline of a rectangle with chosen corners rounded and fills it as a Qt Quick
 * item. The outline runs from the left edge through the top-left corner, along the top, down the
 * right side and back along the bottom, with one arcTo() call per corner. The item stores only the
 * shape and its color; the path is built again from the current size at each paint.
 */
#include "app/core/views/RoundedCornersShape.h"

#include <QPainter>
#include <QQmlEngine>
#include <cmath>

namespace velmora {

namespace {
// Arc tangent to the lines current point -> corner and corner -> towards, with radius r.
void arcTo(QPainterPath& path, QPointF corner, QPointF towards, qreal r) {
    const QPointF from = path.currentPosition();
    auto unit = [](QPointF v) {
        const qreal len = std::hypot(v.x(), v.y());
        return len > 0 ? v / len : QPointF();
    };
    const QPointF d1 = unit(from - corner), d2 = unit(towards - corner);
    const qreal cosTheta = d1.x() * d2.x() + d1.y() * d2.y();
    // Without a radius, a direction on both sides or a real bend there is no tangent arc, so the
    // line runs into the corner. An unrounded corner of path() comes here with r = 0.
    if (r <= 0 || d1.isNull() || d2.isNull() || std::abs(cosTheta) >= 1.0) {
        path.lineTo(corner);
        return;
    }
    const qreal theta = std::acos(cosTheta);
    // At a right angle theta / 2 is 45 degrees and its tangent 1, so a radius of 10 puts both
    // tangent points 10 away from the corner.
    const qreal tangentDistance = r / std::tan(theta / 2);
    const QPointF t1 = corner + d1 * tangentDistance;
    const QPointF t2 = corner + d2 * tangentDistance;
    // Bezier form of the circular arc of a right angle (the corners of a rectangle).
    constexpr qreal kappa = 0.5522847498;
    path.lineTo(t1);
    path.cubicTo(t1 + (corner - t1) * kappa, t2 + (corner - t2) * kappa, t2);
}
} // namespace

QPainterPath RoundedCornersShape::path(const QRectF& rect) const {
    const qreal r = radius;
    auto at = [&](qint64 corner) { return corners.contains(corner) ? r : 0.0; };
    const qreal minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    QPainterPath p;
    // Starts one radius below the corner, because arcTo() takes its incoming direction from the
    // current position.
    p.moveTo(minX, minY + at(RectCorner::topLeft));
    arcTo(p, {minX, minY}, {minX + at(RectCorner::topLeft), minY}, at(RectCorner::topLeft));
    p.lineTo(maxX - at(RectCorner::topRight), minY);
    arcTo(p, {maxX, minY}, {maxX, minY + at(RectCorner::topRight)}, at(RectCorner::topRight));
    p.lineTo(maxX, maxY - at(RectCorner::bottomRight));
    arcTo(p, {maxX, maxY}, {maxX - at(RectCorner::bottomRight), maxY}, at(RectCorner::bottomRight));
    p.lineTo(minX + at(RectCorner::bottomLeft), maxY);
    arcTo(p, {minX, maxY}, {minX, maxY - at(RectCorner::bottomLeft)}, at(RectCorner::bottomLeft));
    p.closeSubpath();
    return p;
}

void RoundedCornersShape::registerQmlTypes() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<RoundedCornersShapeItem>("Velmora.Views", 1, 0, "RoundedCornersShape");
}

RoundedCornersShapeItem::RoundedCornersShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// Signals and repaints even when the value is the same. The three properties share one signal, so
// setting one also refreshes bindings to the others.
void RoundedCornersShapeItem::setRadius(qreal radius) {
    shape_.radius = radius;
    emit shapeChanged();
    update();
}

void RoundedCornersShapeItem::setCorners(int corners) {
    shape_.corners = RectCorner{corners};
    emit shapeChanged();
    update();
}

void RoundedCornersShapeItem::setColor(const QColor& color) {
    color_ = color;
    emit shapeChanged();
    update();
}

void RoundedCornersShapeItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape_.path(QRectF(0, 0, width(), height())), color_);
}

} // namespace velmora
