#include "app/core/views/LoopedVideoPlayerView.h"

#include "platform/avfoundation/MediaPlayer.h"

#include <QFile>

namespace velmora {

LoopedVideoPlayerView::LoopedVideoPlayerView(QWidget* parent) : QWidget(parent) {
    platform::MediaPlayer::pauseWhileHidden(this, this);
}

void LoopedVideoPlayerView::playVideo(const QString& name) {
    const QString resource = ":/app/" + name;
    if (name.isEmpty() || !QFile::exists(resource))
        return;
    setUpPlayer(QUrl("qrc" + resource));
    queuePlayer_->play();
}

void LoopedVideoPlayerView::setUpPlayer(const QUrl& file) {
    if (playerLayer_)
        playerLayer_->setGeometry(rect());
    delete queuePlayer_;
    queuePlayer_ = new platform::MediaPlayer(this);
    queuePlayer_->setSource(file);
    queuePlayer_->setLoops(QMediaPlayer::Infinite);
    playerLayer_ = new VideoFrameView(this);
    playerLayer_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    playerLayer_->setGeometry(rect());
    playerLayer_->raise();
    playerLayer_->show();
    queuePlayer_->setVideoSink(playerLayer_->videoSink());
    // The video sink starts on this thread and gives up when it is kept waiting over a second (a window's
    // first paint on a loaded machine): the player then reports a stream error and the card stays empty.
    // The clip is one of the application's own, so the error is the pipeline's: the clip is loaded again,
    // a few times at most, once this thread is free.
    QMediaPlayer* player = queuePlayer_;
    connect(
        player, &QMediaPlayer::errorOccurred, this,
        [player, file, restarts = 0]() mutable {
            // Only a clip that was meant to play: one paused with its hidden window waits for the window.
            if (player->playbackState() != QMediaPlayer::PlayingState || restarts++ >= maxRestarts)
                return;
            player->stop();
            player->setSource(QUrl());
            player->setSource(file);
            player->play();
        },
        Qt::QueuedConnection);
}

} // namespace velmora
