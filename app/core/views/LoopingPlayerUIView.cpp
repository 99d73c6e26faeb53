/*
 * Shows a video through a QVideoWidget that fills the view and is resized along with it. The
 * player comes from outside: playLoopingVideo gives it the source, this view as output and an
 * endless loop count, then leaves play() to the caller.
 */
#include "app/core/views/LoopingPlayerUIView.h"

#include "platform/avfoundation/QtDeviceMonitorGuard.h"

namespace velmora {

namespace {
// The video widget brings up Qt Multimedia, so the guard goes in before it.
QVideoWidget* makeVideoWidget(QWidget* parent) {
    platform::QtDeviceMonitorGuard::bringUpQtMultimedia();
    return new QVideoWidget(parent);
}
} // namespace

LoopingPlayerUIView::LoopingPlayerUIView(QWidget* parent)
    : QWidget(parent), playerLayer_(makeVideoWidget(this)) {
    playerLayer_->setGeometry(rect());
}

void LoopingPlayerUIView::playLoopingVideo(const QUrl& file, QMediaPlayer* player,
                                           Qt::AspectRatioMode gravity) {
    if (!player)
        return;
    player->setSource(file);
    playerLayer_->setAspectRatioMode(gravity);
    player->setVideoOutput(playerLayer_);
    player->setLoops(QMediaPlayer::Infinite);
    // Held in a QPointer, so playerLooper() gives null once the owner has deleted the player.
    playerLooper_ = player;
}

void LoopingPlayerUIView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    playerLayer_->setGeometry(rect());
}

} // namespace velmora
