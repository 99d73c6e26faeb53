#include "app/core/views/VideoFrameView.h"

#include "platform/avfoundation/QtDeviceMonitorGuard.h"

#include <QPainter>
#include <QVideoSink>
#include <utility>

namespace velmora {

namespace {
// The sink brings up Qt Multimedia, so the guard goes in before it.
QVideoSink* makeSink(QObject* parent) {
    platform::QtDeviceMonitorGuard::bringUpQtMultimedia();
    return new QVideoSink(parent);
}
} // namespace

VideoFrameView::VideoFrameView(QWidget* parent) : QWidget(parent), sink_(makeSink(this)) {
    // Frames may arrive on the player's streaming thread; the view takes them on its own.
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        frame_ = frame;
        update();
    });
}

void VideoFrameView::setAspectRatioMode(Qt::AspectRatioMode mode) {
    mode_ = mode;
    update();
}

namespace {
// Where a frame is drawn from (in the frame) and to (in the view).
std::pair<QRectF, QRectF> placement(const QSizeF& frame, const QSizeF& view, Qt::AspectRatioMode mode) {
    const QRectF whole(QPointF(0, 0), frame), target(QPointF(0, 0), view);
    if (frame.isEmpty() || view.isEmpty() || mode == Qt::IgnoreAspectRatio)
        return {whole, target};
    if (mode == Qt::KeepAspectRatioByExpanding) {
        // The middle of the frame, cut to the view's proportions.
        QRectF source(QPointF(0, 0), view.scaled(frame, Qt::KeepAspectRatio));
        source.moveCenter(whole.center());
        return {source, target};
    }
    QRectF shown(QPointF(0, 0), frame.scaled(view, Qt::KeepAspectRatio));
    shown.moveCenter(target.center());
    return {whole, shown};
}
} // namespace

void VideoFrameView::paintEvent(QPaintEvent*) {
    if (!frame_.isValid())
        return;
    const QImage image = frame_.toImage();
    if (image.isNull())
        return;
    const auto [source, target] = placement(image.size(), size(), mode_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, source);
}

} // namespace velmora
