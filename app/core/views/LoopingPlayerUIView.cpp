#include "app/core/views/LoopingPlayerUIView.h"

namespace velmora {

LoopingPlayerUIView::LoopingPlayerUIView(QWidget* parent)
    : QWidget(parent), playerLayer_(new QVideoWidget(this)) {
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
    playerLooper_ = player;
}

void LoopingPlayerUIView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    playerLayer_->setGeometry(rect());
}

} // namespace velmora
