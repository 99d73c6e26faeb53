#pragma once

#include "app/core/views/RectCorner.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>

namespace velmora {

// A rectangle that rounds only the chosen corners. The radius is used as given, also when it is larger
// than half a side. In QML: RoundedCornersShape { radius: 10; corners: 15; color: "white" }.
struct RoundedCornersShape {
    qreal radius = 0;
    RectCorner corners;

    QPainterPath path(const QRectF& rect) const;

    // Makes the declarative views of the application known to QML (once per process).
    static void registerQmlTypes();
};

class RoundedCornersShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
public:
    explicit RoundedCornersShapeItem(QQuickItem* parent = nullptr);

    qreal radius() const { return shape_.radius; }
    void setRadius(qreal radius);
    int corners() const { return static_cast<int>(shape_.corners.rawValue); }
    void setCorners(int corners);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void shapeChanged();

private:
    RoundedCornersShape shape_;
    QColor color_ = Qt::white;
};

} // namespace velmora
