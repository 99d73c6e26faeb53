#include "platform/avfoundation/MediaPlayer.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/support/Wait.h"

#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QVideoSink>
#include <QVideoWidget>
#include <gtest/gtest.h>
#include <malloc.h>
#include <mutex>

using namespace velmora;
using velmora::test::waitFor;

namespace {

// Freed memory is filled with a pattern from here on, so a player that reads its own freed track map
// while it goes crashes at once instead of corrupting the heap for later.
struct PerturbFreedMemory {
    PerturbFreedMemory() { mallopt(M_PERTURB, 0xa5); }
    ~PerturbFreedMemory() { mallopt(M_PERTURB, 0); }
};

// Prerolled: the decoder has made its pads, which is what a going player must take down.
bool loaded(const QMediaPlayer* player) {
    const auto status = player->mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
           status == QMediaPlayer::BufferedMedia;
}

QUrl clip(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    test::GalleryFiles::makeVideo(path);
    return QUrl::fromLocalFile(path);
}

// A player of the video on a widget of the window, playing it in a loop, and the window shown.
platform::MediaPlayer* playInWindow(QWidget& window, const QUrl& video) {
    auto* player = new platform::MediaPlayer(&window);
    player->setVideoOutput(new QVideoWidget(&window));
    player->setSource(video);
    player->setLoops(QMediaPlayer::Infinite);
    player->play();
    window.show();
    return player;
}

// The warnings Qt logs while it lives, gathered from any thread instead of printed.
class LoggedWarnings {
public:
    LoggedWarnings() {
        current_ = this;
        previous_ = qInstallMessageHandler(&LoggedWarnings::take);
    }
    ~LoggedWarnings() {
        qInstallMessageHandler(previous_);
        const std::lock_guard lock(mutex_);
        current_ = nullptr;
    }
    QStringList all() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void take(QtMsgType type, const QMessageLogContext&, const QString& text) {
        const std::lock_guard lock(mutex_);
        if (type == QtWarningMsg && current_)
            current_->lines_.append(text);
    }
    static inline LoggedWarnings* current_ = nullptr;
    static inline std::mutex mutex_;
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

} // namespace

// A clip that starts while the main thread is held (a window's first paint on a loaded machine) starts
// at once all the same: its stream neither fails nor is loaded again, and its pictures come once the main
// thread is free.
TEST(VideoPlayers, AClipThatStartsWhileTheMainThreadIsHeldStartsWithoutAFailure) {
    QTemporaryDir dir;
    const QUrl video = clip(dir);
    LoggedWarnings warnings;
    // What the player's signals report outlives the player: it stops as it goes.
    int pictures = 0;
    QStringList troubles;
    platform::MediaPlayer player;
    QVideoSink shown;
    player.setVideoSink(&shown);
    QObject::connect(&shown, &QVideoSink::videoFrameChanged, &shown,
                     [&](const QVideoFrame& frame) { pictures += frame.isValid() ? 1 : 0; });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &player,
                     [&](auto, const QString& text) { troubles.append(QStringLiteral("error: ") + text); });
    QObject::connect(&player, &QMediaPlayer::playbackStateChanged, &player, [&](auto state) {
        if (state == QMediaPlayer::StoppedState)
            troubles.append(QStringLiteral("stopped"));
    });
    player.setSource(video);
    player.setLoops(QMediaPlayer::Infinite);
    player.play();
    // The stream starts in GStreamer's threads meanwhile; its sink gives up after a second.
    QThread::msleep(test::scaledTimeout(5000));

    EXPECT_TRUE(waitFor([&] { return pictures >= 3 && player.position() > 0; }, 120000))
        << pictures << " pictures, " << player.mediaStatus() << " " << player.errorString().toStdString();
    EXPECT_TRUE(troubles.isEmpty()) << troubles.join(QStringLiteral("; ")).toStdString();
    const QStringList failedStarts = warnings.all().filter(QStringLiteral("main thread blocked"));
    EXPECT_TRUE(failedStarts.isEmpty()) << failedStarts.join(QStringLiteral("; ")).toStdString();
}

// Players that have loaded a video and shown it go with their window, from C++ and from QML.
TEST(VideoPlayers, APlayerThatHasShownAVideoGoesCleanly) {
    QTemporaryDir dir;
    const QUrl video = clip(dir);
    ASSERT_TRUE(QFile::exists(video.toLocalFile()));
    PerturbFreedMemory perturb;

    for (int round = 0; round < 3; ++round) {
        // The player first, as the application makes them: children go in the order they came, and the
        // output must outlive the player that draws into it.
        auto* window = new QWidget;
        auto* player = new platform::MediaPlayer(window);
        auto* output = new QVideoWidget(window);
        player->setVideoOutput(output);
        player->setSource(video);
        player->setLoops(QMediaPlayer::Infinite);
        player->play();
        window->show();
        ASSERT_TRUE(waitFor([&] { return loaded(player); }, 120000))
            << "round " << round << ": " << player->mediaStatus() << " "
            << player->errorString().toStdString();
        delete window;
    }

    platform::MediaPlayer::registerQmlType();
    for (int round = 0; round < 3; ++round) {
        auto* quick = new QQuickWidget;
        quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
        quick->rootContext()->setContextProperty(QStringLiteral("videoClip"), video);
        quick->setSource(QUrl(QStringLiteral("data:text/plain,") +
                              QStringLiteral("import QtQuick; import QtMultimedia; import Velmora.Media; "
                                             "Item { width: 320; height: 240; "
                                             "SafeMediaPlayer { objectName: 'player'; source: videoClip; "
                                             "loops: MediaPlayer.Infinite; videoOutput: out; "
                                             "Component.onCompleted: play() } "
                                             "VideoOutput { id: out; anchors.fill: parent } }")));
        ASSERT_TRUE(quick->rootObject()) << quick->errors().value(0).toString().toStdString();
        quick->show();
        auto* player = quick->rootObject()->findChild<QMediaPlayer*>(QStringLiteral("player"));
        ASSERT_TRUE(player);
        ASSERT_TRUE(waitFor([&] { return loaded(player); }, 120000))
            << "round " << round << ": " << player->mediaStatus() << " "
            << player->errorString().toStdString();
        delete quick;
    }
}

// A window made hidden does not play the video its view started; it plays once the window shows, and
// pauses again when it hides.
TEST(VideoPlayers, AHiddenWindowsVideoWaitsForTheWindowToShow) {
    QTemporaryDir dir;
    const QUrl video = clip(dir);
    QWidget window;
    auto* output = new QVideoWidget(&window);
    auto* player = new platform::MediaPlayer(&window);
    player->setVideoOutput(output);
    player->setSource(video);
    player->setLoops(QMediaPlayer::Infinite);
    player->play();
    platform::MediaPlayer::pauseWhileHidden(&window, &window);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);

    window.show();
    EXPECT_TRUE(waitFor([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    window.hide();
    EXPECT_TRUE(waitFor([&] { return player->playbackState() == QMediaPlayer::PausedState; }));
    // A player paused by its own user stays paused when the window shows.
    window.show();
    EXPECT_TRUE(waitFor([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    player->pause();
    window.hide();
    window.show();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
}

// The video sink gives up when the main thread keeps it waiting and the player reports a stream error,
// though the file is sound: the player loads its file again and goes on as it was, playing or paused.
// The error is the player's own signal, sent as the sink's failure sends it.
TEST(VideoPlayers, APlayerWhoseStreamFailedLoadsItsFileAgainAndGoesOnAsItWas) {
    QTemporaryDir dir;
    const QUrl video = clip(dir);
    for (const auto was : {QMediaPlayer::PlayingState, QMediaPlayer::PausedState}) {
        SCOPED_TRACE(was);
        QWidget window;
        platform::MediaPlayer* player = playInWindow(window, video);
        ASSERT_TRUE(waitFor([&] { return player->position() > 0; }, 120000))
            << player->mediaStatus() << " " << player->errorString().toStdString();
        if (was == QMediaPlayer::PausedState) {
            player->pause();
            ASSERT_TRUE(waitFor([&] { return player->playbackState() == QMediaPlayer::PausedState; }));
        }

        // From the failure on: stopped for the reload, then the file afresh, and on as it was.
        bool reloaded = false, playedAgain = false;
        QObject::connect(player, &QMediaPlayer::playbackStateChanged, player,
                         [&](auto state) { reloaded = reloaded || state == QMediaPlayer::StoppedState; });
        QObject::connect(player, &QMediaPlayer::positionChanged, player,
                         [&](qint64 position) { playedAgain = playedAgain || (reloaded && position > 0); });
        emit player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("the video sink gave up"));
        ASSERT_TRUE(waitFor([&] { return reloaded; }));
        // Not on as it was, the case ends here rather than wait for a play that will not come.
        ASSERT_TRUE(waitFor([&] { return player->playbackState() == was && loaded(player); }, 120000))
            << player->playbackState() << " " << player->mediaStatus();
        EXPECT_EQ(player->source(), video);
        if (was == QMediaPlayer::PlayingState) {
            EXPECT_TRUE(waitFor([&] { return playedAgain; }, 120000));
        }
    }
}

// A window full of clips on a busy machine: every start fails again, more times in a row than a few quick
// tries cover. Each failure is followed by a load of the file again, and once a start holds the clip plays.
TEST(VideoPlayers, AStreamThatFailsTimeAfterTimeIsLoadedAgainEachTimeAndPlaysOnceItHolds) {
    QTemporaryDir dir;
    const QUrl video = clip(dir);
    QWidget window;
    platform::MediaPlayer* player = playInWindow(window, video);
    ASSERT_TRUE(waitFor([&] { return player->position() > 0; }, 120000))
        << player->mediaStatus() << " " << player->errorString().toStdString();

    // The error is the player's own signal, sent as the sink's failure sends it; each load again fails too.
    constexpr int failuresInARow = 8;
    int reloads = 0;
    bool playedAgain = false;
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, player, [&](auto state) {
        if (state != QMediaPlayer::StoppedState)
            return;
        if (++reloads < failuresInARow)
            emit player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("the video sink gave up"));
    });
    QObject::connect(player, &QMediaPlayer::positionChanged, player, [&](qint64 position) {
        playedAgain = playedAgain || (reloads == failuresInARow && position > 0);
    });
    emit player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("the video sink gave up"));
    ASSERT_TRUE(waitFor([&] { return reloads == failuresInARow; }, 120000)) << "reloads " << reloads;
    EXPECT_TRUE(waitFor([&] { return playedAgain; }, 120000))
        << player->playbackState() << " " << player->mediaStatus();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
}
