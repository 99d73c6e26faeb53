#pragma once

#include "app/core/views/VideoFrameView.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace velmora {

// A view that plays one of the application's videos in an endless loop as soon as it is asked to. The
// video is painted with the view (a VideoFrameView), so the cards' rounded shape, their fade and a grab of
// the window show it as the person sees it.
class LoopedVideoPlayerView : public QWidget {
    Q_OBJECT
public:
    explicit LoopedVideoPlayerView(QWidget* parent = nullptr);

    QMediaPlayer* queuePlayer() const { return queuePlayer_; }
    VideoFrameView* playerLayer() const { return playerLayer_; }

    // Plays the application resource of that name (with its extension); nothing when it is missing.
    void playVideo(const QString& name);
    // A new player and a new video layer above any earlier one, which is kept, sized to the view.
    void setUpPlayer(const QUrl& file);

private:
    QPointer<QMediaPlayer> queuePlayer_;
    QPointer<VideoFrameView> playerLayer_;
};

} // namespace velmora
