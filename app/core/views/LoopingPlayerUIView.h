#pragma once

#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>

namespace velmora {

// A view that plays a video in an endless loop through a player its caller owns and starts.
class LoopingPlayerUIView : public QWidget {
    Q_OBJECT
public:
    explicit LoopingPlayerUIView(QWidget* parent = nullptr);

    QVideoWidget* playerLayer() const { return playerLayer_; }
    QMediaPlayer* playerLooper() const { return playerLooper_; }

    // Prepares the player to loop the file in this view; playback starts when the caller plays.
    void playLoopingVideo(const QUrl& file, QMediaPlayer* player, Qt::AspectRatioMode gravity);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVideoWidget* playerLayer_;
    QPointer<QMediaPlayer> playerLooper_;
};

} // namespace velmora
