/*
 * Keeps one image and paints it across the whole widget, choosing the part of the source to draw
 * at each paint, so a resize needs no stored scaling.
 */
#include "app/core/views/MyAspectFillImageNSImageView.h"

#include "app/core/views/AspectFillResized.h"

#include <QPainter>

namespace velmora {

MyAspectFillImageNSImageView::MyAspectFillImageNSImageView(QWidget* parent) : QWidget(parent) {}

void MyAspectFillImageNSImageView::setImage(const QImage& image) {
    image_ = image;
    // Called after image_ is replaced, so the callback already reads the new image.
    if (layerDidSet)
        layerDidSet();
    update();
}

void MyAspectFillImageNSImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image_, aspectFillSourceRect(image_.size(), size()));
}

} // namespace velmora
