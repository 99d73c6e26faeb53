#pragma once

#include <QImage>
#include <QRect>
#include <QSizeF>

namespace velmora {

// The centred part of an image of the given size that, scaled, fills the target size exactly.
QRect aspectFillSourceRect(const QSize& source, const QSizeF& target);

// Crops and scales the image so that it fills the target size; the result is exactly that size.
QImage aspectFillResized(const QImage& image, const QSizeF& target);

} // namespace velmora
