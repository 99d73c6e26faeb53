#pragma once

#include <QMediaPlayer>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>
#include <mutex>
#include <optional>

class QWidget;

namespace velmora::platform {

// Every video player of the application. Qt 6.4's GStreamer player frees its track map in its
// destructor and only then lets its video output drop the pipeline, whose decoder reports its removed
// pads to the freed player: the heap is corrupted whenever a player that has loaded a file goes. This
// player lets go of its file first, while it is whole. QML uses it as `SafeMediaPlayer` (Velmora.Media).
//
// Its frames reach the output set as `videoOutput` (a QML VideoOutput or a video sink) in RGB, in the
// colours their file declares (VideoFrameConverter): Qt 6.4 draws BT.709 video in wrong colours.
class MediaPlayer : public QMediaPlayer {
    Q_OBJECT
    Q_PROPERTY(QObject* videoOutput READ shownOn WRITE showOn NOTIFY shownOnChanged)
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Before the first QML view that plays video is loaded.
    static void registerQmlType();

    // The players under `root` pause while `window` is hidden and play on when it shows again. A hidden
    // window's video would only burn processor time, and a player that goes while its pipeline still
    // streams can stop it only half: the streaming threads outlive the decoder they run in.
    static void pauseWhileHidden(QWidget* window, QObject* root);

    // Where the frames are shown: a QML VideoOutput, a QVideoWidget or a video sink. The player's own
    // setters go through it when called on this type.
    QObject* shownOn() const { return shownOn_; }
    void showOn(QObject* output);
    void setVideoOutput(QObject* output) { showOn(output); }
    void setVideoSink(QVideoSink* sink) { showOn(sink); }

signals:
    void shownOnChanged();

private:
    // The newest decoded frame that waits for its conversion on the frame thread, and the newest converted
    // one that waits for the main thread; shared with the frame thread, which may outlive the player.
    struct LatestFrame {
        std::mutex mutex;
        std::optional<QVideoFrame> decoded; // an empty frame too: the picture is cleared
        bool converting = false;
        QVideoFrame frame;
        bool queued = false;
        MediaPlayer* player = nullptr; // none once the player goes
    };
    static void convertNewest(const std::shared_ptr<LatestFrame>& latest);
    std::shared_ptr<LatestFrame> latest_ = std::make_shared<LatestFrame>();
    QVideoSink* decoded_;
    QPointer<QObject> shownOn_;
    QPointer<QVideoSink> shownSink_;
};

} // namespace velmora::platform
