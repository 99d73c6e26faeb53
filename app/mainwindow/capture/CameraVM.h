#pragma once

#include "app/gallery/GalleryServiceProtocol.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class CameraDelegate;
namespace platform {
class MicrophoneRecorder;
}

// One video recording: the microphone into a WAV file and the recording clock while the page records,
// the saving sheet after the stop, then, once the page's recording arrives, the merge of picture and
// sound into an MP4 in Documents, which then moves into the gallery with its preview beside it.
class CameraVM : public QObject {
    Q_OBJECT
public:
    explicit CameraVM(std::unique_ptr<GalleryServiceProtocol> galleryService, QObject* parent = nullptr);
    ~CameraVM() override;

    CameraDelegate* delegate = nullptr;
    std::optional<QUrl> outputMovieURL;
    std::optional<QUrl> outputSoundURL;
    platform::MicrophoneRecorder* audioEngine = nullptr;
    QList<QImage> imageArray;
    std::unique_ptr<GalleryServiceProtocol> galleryService;
    QPointer<QTimer> videoRecordingTimer;
    // The window the saving sheet covers.
    QPointer<QWidget> sheetParent;
    // How long a merge may move nothing before it is given up and the page's recording kept as it is.
    int mergeStallTimeoutMs = 30000;

    // This recording's own microphone file in Documents, "temp_audio-<id>.wav": a recording started while
    // the last one still merges never writes into the file that merge reads.
    QString audioFileName() const;
    // Name filters of every scratch file a recording writes into Documents, for whoever clears them.
    static QStringList scratchFileFilters();

    void showSavingProgress();
    void closeSavingProgress();
    bool isShowingProgress() const { return showingProgress_; }

    void startAudioRecording();
    // The microphone stops before its file is closed, so no block lands in a closed file.
    void stopAudioRecording();

    // After the stop: the page's recording is expected within the time given, else the sheet closes and
    // the user is told. Only an awaited recording is taken.
    void awaitRecording(int timeoutMs);
    bool isAwaitingRecording() const { return awaiting_; }
    bool isBusy() const { return awaiting_ || merging_; }
    // Seconds from the microphone's start to its stop (0 before the stop).
    double recordedSeconds() const { return recordedSeconds_; }

    // False when no recording is awaited (the file is left alone).
    bool finishWritingVideo(const QUrl& sourceVideoUrl, const std::optional<QImage>& thumbnailImage);
    void finishWritingVideo();
    // Runs on a worker thread; the completion comes back on this object's thread with the merged file,
    // or none and the error.
    void mergeVideoAndAudio(const QUrl& videoUrl, const std::optional<QUrl>& audioUrl,
                            bool shouldFlipHorizontally,
                            std::function<void(const std::optional<QUrl>&, const QString&)> completion);

    // Told when a merge failed and the page's recording went into the gallery as it was made.
    static QString keptRecordingText(const QString& suffix, const QString& error);

signals:
    // The end of this recording: stored in the gallery (with the merge's error when the page's recording
    // was kept instead of an MP4), or not stored and the error the user was shown.
    void finished(bool saved, const QString& error);
    // Steps on the way, for whoever times them.
    void recordingArrived();
    void mergeFinished(bool ok);

private:
    void stopClock();
    void fail(const char* function, int line, const QString& error);
    void onMerged(const std::optional<QUrl>& merged, const QString& error, const QImage& preview);
    // After a failed merge: the page's recording into the gallery under its container's ending. False when
    // it is no video or the gallery refused it.
    bool keepRecording(const QString& mergeError, const QByteArray& png);
    void store(const QUrl& stored);
    // The page's recording, the microphone file and a merge's output: gone whatever the outcome.
    void removeScratchFiles();
    QString takeOverRecording(const QString& handedOver) const;

    bool showingProgress_ = false;
    bool awaiting_ = false;
    bool merging_ = false;
    qint64 seconds_ = 0;
    QTimer arrivalTimer_;
    QElapsedTimer recordedTime_;
    double recordedSeconds_ = 0;
    QString pageRecording_;
    // What the merge read the page's recording as: its container, and whether it holds a picture.
    QString recordingContainer_;
    bool recordingHasVideo_ = false;
    bool mergedWithSound_ = false;
    QString mergedFile_;
    const QString id_;
};

} // namespace velmora
