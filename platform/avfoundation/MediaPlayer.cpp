#include "platform/avfoundation/MediaPlayer.h"

#include <QEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QWidget>
#include <memory>

namespace velmora::platform {

namespace {
constexpr int maxRestarts = 5;
} // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QMediaPlayer(parent) {
    // The video sink starts on the main thread and gives up when that thread keeps it waiting over a
    // second (a window's first paint on a loaded machine): the player reports a stream error and the
    // video stays empty though the file is sound. The player loads its file again once the main thread is
    // free and goes on as it was (playing, or paused where a hidden card paused it). A file that never
    // plays is given up after a few tries; one that has played counts afresh.
    auto restarts = std::make_shared<int>(0);
    connect(
        this, &QMediaPlayer::errorOccurred, this,
        [this, restarts] {
            const QUrl file = source();
            if (file.isEmpty() || (*restarts)++ >= maxRestarts)
                return;
            const PlaybackState was = playbackState();
            stop();
            setSource(QUrl());
            setSource(file);
            if (was == PlayingState)
                play();
            else if (was == PausedState)
                pause();
        },
        Qt::QueuedConnection);
    connect(this, &QMediaPlayer::positionChanged, this, [restarts](qint64 position) {
        if (position > 0)
            *restarts = 0;
    });
}

MediaPlayer::~MediaPlayer() {
    // An empty source stops the pipeline and takes the decoder out of it now, with its pads.
    setSource(QUrl());
}

void MediaPlayer::registerQmlType() {
    static const bool registered = [] {
        qmlRegisterType<MediaPlayer>("Velmora.Media", 1, 0, "SafeMediaPlayer");
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

class HiddenWindowPause : public QObject {
public:
    HiddenWindowPause(QWidget* window, QObject* root) : QObject(window), root_(root) {
        window->installEventFilter(this);
        // A window made hidden (the welcome window when onboarding is already passed) never shows its
        // video; players its view started on loading wait for it to show.
        if (!window->isVisible())
            pauseAll();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            pauseAll();
        else if (event->type() == QEvent::Show)
            resumeAll();
        return false;
    }

private:
    void pauseAll() {
        if (!root_)
            return;
        for (MediaPlayer* player : root_->findChildren<MediaPlayer*>()) {
            if (player->playbackState() != QMediaPlayer::PlayingState)
                continue;
            player->pause();
            paused_.append(player);
        }
    }

    void resumeAll() {
        for (const QPointer<MediaPlayer>& player : std::as_const(paused_))
            if (player && player->playbackState() == QMediaPlayer::PausedState)
                player->play();
        paused_.clear();
    }

    QPointer<QObject> root_;
    QList<QPointer<MediaPlayer>> paused_;
};

} // namespace

void MediaPlayer::pauseWhileHidden(QWidget* window, QObject* root) {
    if (window && root)
        new HiddenWindowPause(window, root);
}

} // namespace velmora::platform
