#include "platform/avfoundation/MediaPlayer.h"

#include "platform/avfoundation/QtDeviceMonitorGuard.h"
#include "platform/avfoundation/VideoFrameConverter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::platform {

namespace {
// A failed stream is loaded again after a pause that doubles with each failure in a row, up to the last.
constexpr int firstRetryMs = 250;
constexpr int lastRetryMs = 8000;
// How often a playing player is checked for having stood still.
constexpr int stallCheckMs = 4000;
// Qt Multimedia comes up with the player's base, so the guard goes in before it.
QObject* withQtMultimedia(QObject* parent) {
    QtDeviceMonitorGuard::bringUpQtMultimedia();
    return parent;
}

// The thread the decoded sinks of all players live on. GStreamer's video sink hands the start of every
// stream and every frame to the thread of its sink and waits for it: a second for a start, after which the
// stream fails ("main thread blocked"), and less for a frame, which is then dropped. A window's first paint
// on a loaded machine holds the main thread longer than that, so the sinks live here, where nothing else
// runs. It ends with the application.
QThread* frameThread() {
    static QThread* thread = nullptr;
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("video frames"));
        thread->start();
        qAddPostRoutine([] {
            thread->quit();
            thread->wait();
            delete thread;
            thread = nullptr;
        });
    }
    return thread;
}
} // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QMediaPlayer(withQtMultimedia(parent)), decoded_(new QVideoSink) {
    // The pipeline decodes into a sink of its own, on the frame thread; its frames go on to the shown
    // output in RGB. The sink's renderer goes to the sink's thread when the player first asks for it.
    decoded_->moveToThread(frameThread());
    QMediaPlayer::setVideoSink(decoded_);
    // The sink's renderer hands each frame over inside a wait of the decoding thread, which takes a frame
    // handed over too late for a failed stream ("Internal data stream error"): the frame is only kept
    // there, and converted afterwards on the frame thread. Only the newest frame is converted and waits for
    // the main thread: a busy main thread skips frames instead of queueing every one of them.
    latest_->player = this;
    connect(
        decoded_, &QVideoSink::videoFrameChanged, decoded_,
        [sink = decoded_, latest = latest_](const QVideoFrame& frame) {
            {
                const std::lock_guard lock(latest->mutex);
                latest->decoded = frame;
                if (latest->converting)
                    return;
                latest->converting = true;
            }
            QMetaObject::invokeMethod(
                sink, [latest] { convertNewest(latest); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // A stream may still fail though the file is sound (the sink's thread held up beyond its waits on a
    // loaded machine): the player reports a stream error, or only stands still while it says it plays, and
    // the video stays empty. The player loads its file again and goes on as it was (playing, or paused
    // where a hidden card paused it). Its tries after a failure come later and later, so that one of them
    // meets a quieter moment, and never stop: a window full of clips that all start at once on a busy
    // machine once failed more tries in a row than any fixed number. One that has played counts afresh.
    auto failures = std::make_shared<int>(0);
    auto* retry = new QTimer(this);
    retry->setSingleShot(true);
    auto reload = [this, retry] {
        // A stall's reload and a failure's pending one would load the file twice.
        retry->stop();
        const QUrl file = source();
        if (file.isEmpty())
            return;
        const PlaybackState was = playbackState();
        stop();
        setSource(QUrl());
        setSource(file);
        if (was == PlayingState)
            play();
        else if (was == PausedState)
            pause();
    };
    connect(retry, &QTimer::timeout, this, reload);
    connect(this, &QMediaPlayer::errorOccurred, this, [retry, failures] {
        if (retry->isActive())
            return;
        retry->start(std::min(lastRetryMs, firstRetryMs << std::min(*failures, 8)));
        ++*failures;
    });
    connect(this, &QMediaPlayer::positionChanged, this, [failures](qint64 position) {
        if (position > 0)
            *failures = 0;
    });
    // Checked twice before it counts: a check that comes right after the main thread was held up may find
    // the position not yet brought up to date.
    auto* watchdog = new QTimer(this);
    watchdog->setInterval(stallCheckMs);
    auto lastPosition = std::make_shared<qint64>(-1);
    auto stalledChecks = std::make_shared<int>(0);
    connect(watchdog, &QTimer::timeout, this, [this, lastPosition, stalledChecks, reload] {
        const qint64 now = position();
        *stalledChecks = mediaStatus() != LoadingMedia && now == *lastPosition ? *stalledChecks + 1 : 0;
        *lastPosition = now;
        if (*stalledChecks >= 2) {
            *stalledChecks = 0;
            *lastPosition = -1;
            reload();
        }
    });
    connect(this, &QMediaPlayer::playbackStateChanged, watchdog,
            [watchdog, lastPosition, stalledChecks](PlaybackState state) {
                *lastPosition = -1;
                *stalledChecks = 0;
                if (state == PlayingState)
                    watchdog->start();
                else
                    watchdog->stop();
            });
}

void MediaPlayer::convertNewest(const std::shared_ptr<LatestFrame>& latest) {
    for (;;) {
        std::optional<QVideoFrame> decoded;
        {
            const std::lock_guard lock(latest->mutex);
            decoded = std::exchange(latest->decoded, std::nullopt);
            if (!decoded) {
                latest->converting = false;
                return;
            }
        }
        QVideoFrame rgb = VideoFrameConverter::toRgbFrame(*decoded);
        const std::lock_guard lock(latest->mutex);
        latest->frame = std::move(rgb);
        // Under the lock: the player goes only after it has said so under it.
        if (latest->queued || !latest->player)
            continue;
        latest->queued = true;
        QMetaObject::invokeMethod(
            latest->player,
            [latest] {
                QVideoFrame next;
                MediaPlayer* player = nullptr;
                {
                    const std::lock_guard lock(latest->mutex);
                    next = std::exchange(latest->frame, QVideoFrame());
                    latest->queued = false;
                    player = latest->player;
                }
                if (player && player->shownSink_)
                    player->shownSink_->setVideoFrame(next);
            },
            Qt::QueuedConnection);
    }
}

MediaPlayer::~MediaPlayer() {
    {
        const std::lock_guard lock(latest_->mutex);
        latest_->player = nullptr;
    }
    // An empty source stops the pipeline and takes the decoder out of it now, with its pads.
    setSource(QUrl());
    // The sink goes on its own thread, let go of first: a sink that goes while a player holds it tells
    // that player so, which must not happen from another thread.
    QMediaPlayer::setVideoSink(nullptr);
    // Gone by the time the player is: its renderer goes with it, on the thread it lives on. Nothing there
    // waits for this thread.
    if (decoded_->thread()->isRunning())
        QMetaObject::invokeMethod(
            decoded_, [sink = decoded_] { delete sink; }, Qt::BlockingQueuedConnection);
    else
        delete decoded_;
}

void MediaPlayer::showOn(QObject* output) {
    if (shownOn_ == output)
        return;
    if (shownSink_)
        shownSink_->setVideoFrame(QVideoFrame());
    shownOn_ = output;
    QVideoSink* sink = qobject_cast<QVideoSink*>(output);
    if (!sink && output)
        sink = output->property("videoSink").value<QVideoSink*>();
    if (!sink && output)
        QMetaObject::invokeMethod(output, "videoSink", Qt::DirectConnection, Q_RETURN_ARG(QVideoSink*, sink));
    shownSink_ = sink;
    emit shownOnChanged();
}

void MediaPlayer::registerQmlType() {
    static const bool registered = [] {
        // The QML video outputs bring up Qt Multimedia too.
        QtDeviceMonitorGuard::bringUpQtMultimedia();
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
