/*
 * Plays a bundled video in an endless loop, filling the widget and cropping what overflows. Each
 * accepted name replaces the player, which draws into a frame view laid over the widget.
 */
#include "app/core/views/LoopedVideoPlayerView.h"

#include "platform/avfoundation/MediaPlayer.h"

#include <QFile>

namespace velmora {

LoopedVideoPlayerView::LoopedVideoPlayerView(QWidget* parent) : QWidget(parent) {
    platform::MediaPlayer::pauseWhileHidden(this, this);
}

void LoopedVideoPlayerView::playVideo(const QString& name) {
    const QString resource = ":/app/" + name;
    // An empty or unknown name returns before anything is replaced, so a video already playing
    // goes on.
    if (name.isEmpty() || !QFile::exists(resource))
        return;
    // QFile takes ":/app/x" where a URL needs "qrc:/app/x".
    setUpPlayer(QUrl("qrc" + resource));
    queuePlayer_->play();
}

void LoopedVideoPlayerView::setUpPlayer(const QUrl& file) {
    if (playerLayer_)
        playerLayer_->setGeometry(rect());
    delete queuePlayer_;
    auto* player = new platform::MediaPlayer(this);
    queuePlayer_ = player;
    queuePlayer_->setSource(file);
    queuePlayer_->setLoops(QMediaPlayer::Infinite);
    playerLayer_ = new VideoFrameView(this);
    playerLayer_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    playerLayer_->setGeometry(rect());
    playerLayer_->raise();
    playerLayer_->show();
    player->showOn(playerLayer_->videoSink());
}

} // namespace velmora
