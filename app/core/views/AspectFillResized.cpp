/*
 * Scales an image to cover a target size, cutting off what overhangs equally on both sides. The
 * source rectangle is worked out first, then drawn over the whole result.
 */
#include "app/core/views/AspectFillResized.h"

#include <QPainter>
#include <cmath>

namespace velmora {

// The larger of the two scales wins, so the other dimension is cropped. For a 400x200 source and a
// 100x100 target the scales are 0.25 and 0.5; the width becomes 100 / 0.5 = 200 and x = 100. An
// empty size gives an empty rectangle.
QRect aspectFillSourceRect(const QSize& source, const QSizeF& target) {
    const double W = source.width(), H = source.height();
    const double w = target.width(), h = target.height();
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return {};
    const double rw = w / W, rh = h / H;
    double width = W, height = H;
    if (rh >= rw)
        width = std::floor(w / rh);
    else
        height = std::floor(h / rw);
    const double x = std::floor((W - width) * 0.5), y = std::floor((H - height) * 0.5);
    return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

QImage aspectFillResized(const QImage& image, const QSizeF& target) {
    const QSize size(static_cast<int>(std::lround(target.width())),
                     static_cast<int>(std::lround(target.height())));
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the early return below hands this one out
    // undrawn.
    result.fill(Qt::transparent);
    const QRect source = aspectFillSourceRect(image.size(), target);
    if (source.isEmpty() || size.isEmpty())
        return result;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image, source);
    return result;
}

} // namespace velmora
