/*
 * Takes one video capture from microphone start to a file in the gallery. startAudioRecording
 * begins the sound file and the clock, stopAudioRecording fixes the length, and awaitRecording
 * opens the time span in which the page's video may arrive. finishWritingVideo then claims that
 * file and has it merged with the sound on a worker thread; onMerged, back on this object's
 * thread, stores the result or falls back to the unconverted recording. The outcome is reported
 * through finished, and scratch files carry random ids so that captures do not collide.
 */
#include "app/mainwindow/capture/CameraVM.h"

#include "app/mainwindow/capture/CameraDelegate.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/MediaTime.h"
#include "app/webcamera/WebView.h"
#include "platform/avfoundation/MediaMerger.h"
#include "platform/avfoundation/MicrophoneRecorder.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>
#include <chrono>

namespace velmora {

namespace {

void log(CaptureHooks::LogStatus status, const QObject* caller, int line, const char* function,
         const QString& message) {
    // A hook can be unset, and calling an empty one would fail, so each use in this class tests it
    // first.
    if (CaptureHooks::shared().log)
        CaptureHooks::shared().log(status, caller, line, function, message);
}

// Macros, so that __LINE__ gives the place of the call; they use this and therefore work only in
// members and in lambdas that capture it.
#define REPORT(function, message)                                                                            \
    log(CaptureHooks::LogStatus::internalReport, this, __LINE__, function, message)
#define FAIL_LOG(function, message)                                                                          \
    log(CaptureHooks::LogStatus::internalError, this, __LINE__, function, message)

// Twelve hex digits that tell one capture's scratch files from another's.
QString scratchId() {
    // Id128 gives 32 hex digits without braces or dashes; the first twelve keep 48 bits.
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Documents, where the capture's scratch files live.
QString documentsPath(const QString& name) {
    return QDir(platform::Folders::documents()).filePath(name);
}

} // namespace

CameraVM::CameraVM(std::unique_ptr<GalleryServiceProtocol> service, QObject* parent)
    : QObject(parent), audioEngine(new platform::MicrophoneRecorder(this)),
      galleryService(std::move(service)), id_(scratchId()) {
    // The microphone's stream comes after the start, or does not: then the video has no sound.
    connect(audioEngine, &platform::MicrophoneRecorder::refused, this, [this] {
        FAIL_LOG("startAudioRecording()", QStringLiteral("the microphone could not be recorded"));
    });
    arrivalTimer_.setSingleShot(true);
    connect(&arrivalTimer_, &QTimer::timeout, this, [this] {
        // The recording may have been accepted while the timeout was already due; then there is
        // nothing left to give up.
        if (!awaiting_)
            return;
        // Cleared before anything else, so a recording that comes after the timeout is turned away
        // by finishWritingVideo.
        awaiting_ = false;
        stopClock();
        closeSavingProgress();
        const QString text = QStringLiteral("The video recording did not arrive. Please try again.");
        log(CaptureHooks::LogStatus::internalError, this, __LINE__,
            "finishWritingVideo(sourceVideoUrl:thumbnailImage:)", text);
        if (CaptureHooks::shared().showAlert)
            CaptureHooks::shared().showAlert(text);
        removeScratchFiles();
        emit finished(false, text);
    });
}

// Wildcards for the scratch names of all captures, not just this one. They must follow the names
// built in audioFileName, takeOverRecording and mergeVideoAndAudio, or leftovers no longer match.
QStringList CameraVM::scratchFileFilters() {
    return {QStringLiteral("temp_audio-*.wav"), QStringLiteral("temp_video-*.mp4"),
            QStringLiteral("temp_page-*"), WebView::recordingFileName};
}

// The page hands every recording over under one name, and the next one may arrive while this one still
// merges: this recording's file takes a name of its own at once, so neither cleanup removes the other's.
QString CameraVM::takeOverRecording(const QString& handedOver) const {
    // A path that is no file is returned as it is; its size then reads as 0 and the caller reports
    // an empty recording.
    const QFileInfo info(handedOver);
    if (!info.isFile())
        return handedOver;
    const QString own = info.dir().filePath(QStringLiteral("temp_page-%1.%2").arg(id_, info.suffix()));
    // QFile::rename does not overwrite, so an old file of that name goes first. With id
    // 0a1b2c3d4e5f, an mp4 becomes temp_page-0a1b2c3d4e5f.mp4; if renaming fails, work goes on
    // under the name handed over.
    QFile::remove(own);
    return QFile::rename(handedOver, own) ? own : handedOver;
}

QString CameraVM::audioFileName() const {
    return QStringLiteral("temp_audio-%1.wav").arg(id_);
}

void CameraVM::removeScratchFiles() {
    const QString documents = platform::Folders::documents();
    if (documents.isEmpty())
        return;
    for (const QString& path :
         {outputSoundURL ? outputSoundURL->toLocalFile() : QString(), pageRecording_, mergedFile_}) {
        // Only files lying directly in Documents are deleted. A path in a subfolder or elsewhere
        // is left alone, and one whose file has already moved away does no harm.
        if (!path.isEmpty() && QFileInfo(path).absolutePath() == QDir(documents).absolutePath())
            QFile::remove(path);
    }
}

CameraVM::~CameraVM() {
    stopAudioRecording();
    // The sheet is shared by the whole application, so it is closed only if this capture opened
    // it.
    if (showingProgress_)
        closeSavingProgress();
}

void CameraVM::showSavingProgress() {
    if (showingProgress_)
        return;
    // Remembers that this capture asked for the sheet; closeSavingProgress acts only while it is
    // set, so repeated calls from the different endings are harmless.
    showingProgress_ = true;
    if (CaptureHooks::shared().showSavingSheet)
        CaptureHooks::shared().showSavingSheet(sheetParent, QStringLiteral("Saving video..."));
}

void CameraVM::closeSavingProgress() {
    if (!showingProgress_)
        return;
    showingProgress_ = false;
    if (CaptureHooks::shared().closeSavingSheet)
        CaptureHooks::shared().closeSavingSheet();
}

void CameraVM::startAudioRecording() {
    const QString documents = platform::Folders::documents();
    // Without a folder to write to nothing starts: no sound file, no clock and no timer.
    if (documents.isEmpty() || !QDir().mkpath(documents))
        return;
    outputSoundURL = QUrl::fromLocalFile(QDir(documents).filePath(audioFileName()));
    imageArray.clear();

    seconds_ = 0;
    // Read right beside the start of recordedTime_, so the microphone is given practically the
    // same starting moment from which the video's length is measured.
    const auto startedAt = std::chrono::steady_clock::now();
    recordedTime_.start();
    // Runs on a pool thread so that the start of the recording does not wait for it.
    QThreadPool::globalInstance()->start([] { platform::MediaMerger::warmUp(); });
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] {
        // Counts ticks for the display only, posting 1, 2, 3 and so on; the length given to the
        // merge comes from recordedTime_.
        ++seconds_;
        platform::NotificationCenter::defaultCenter().post(contract::notification::videoRecordingTime,
                                                           MediaTime::fromSeconds(seconds_));
    });
    videoRecordingTimer = timer;
    timer->start();

    REPORT("startAudioRecording()", "Finished audio location: " + outputSoundURL->toLocalFile());
    // Without a microphone that opens the video has no sound; the recording itself goes on.
    if (!audioEngine->start(outputSoundURL->toLocalFile(), startedAt))
        FAIL_LOG("startAudioRecording()", QStringLiteral("the microphone could not be recorded"));
}

void CameraVM::stopAudioRecording() {
    // The recording ends when the user stopped it, however long the microphone takes to let go.
    if (recordedTime_.isValid() && recordedSeconds_ == 0)
        recordedSeconds_ = recordedTime_.elapsed() / 1000.0;
    if (audioEngine)
        audioEngine->stop();
}

void CameraVM::stopClock() {
    if (videoRecordingTimer) {
        videoRecordingTimer->stop();
        // Deleted through the event loop, since this may run while the timer's own events are
        // still pending.
        videoRecordingTimer->deleteLater();
    }
    videoRecordingTimer = nullptr;
}

void CameraVM::awaitRecording(int timeoutMs) {
    awaiting_ = true;
    arrivalTimer_.start(timeoutMs);
}

// The common ending for failures once a recording has been accepted: log, clean up, alert, then
// finished(false). Callers close the saving sheet beforehand so that it does not stand behind the
// alert.
void CameraVM::fail(const char* function, int line, const QString& error) {
    log(CaptureHooks::LogStatus::internalError, this, line, function, error);
    removeScratchFiles();
    if (CaptureHooks::shared().showAlert)
        CaptureHooks::shared().showAlert(QStringLiteral("Couldn't save video to gallery with error: ") +
                                         error);
    emit finished(false, error);
}

// The result says whether the recording was accepted, not whether it was saved: false leaves the
// file untouched, while true also covers an empty file or a missing gallery, which finished
// reports.
bool CameraVM::finishWritingVideo(const QUrl& sourceVideoUrl, const std::optional<QImage>& thumbnailImage) {
    const char* fn = "finishWritingVideo(sourceVideoUrl:thumbnailImage:)";
    if (!awaiting_) {
        FAIL_LOG(fn, QStringLiteral("a recording arrived that no recording waits for: left alone"));
        return false;
    }
    awaiting_ = false;
    arrivalTimer_.stop();
    if (thumbnailImage && !thumbnailImage->isNull())
        imageArray.append(*thumbnailImage);
    stopClock();
    // Claimed before recordingArrived is emitted, so that listeners who start the next recording
    // find the shared file name free.
    pageRecording_ = takeOverRecording(sourceVideoUrl.toLocalFile());
    emit recordingArrived();

    // An empty recording is no video: nothing goes into the gallery.
    if (QFileInfo(pageRecording_).size() <= 0) {
        closeSavingProgress();
        fail(fn, __LINE__, QStringLiteral("the recording is empty"));
        return true;
    }
    if (!galleryService) {
        closeSavingProgress();
        fail(fn, __LINE__, QStringLiteral("Cannot get Gallery path"));
        return true;
    }
    finishWritingVideo();
    return true;
}

void CameraVM::finishWritingVideo() {
    const char* fn = "finishWritingVideo()";
    if (pageRecording_.isEmpty())
        return;
    REPORT(fn, "Finished video location: " + pageRecording_);

    // The newest thumbnail is the preview; the fallback picture steps in when there is none.
    QImage preview = imageArray.isEmpty() ? QImage() : imageArray.last();
    if (preview.isNull() && CaptureHooks::shared().fallbackPreview)
        preview = CaptureHooks::shared().fallbackPreview();
    if (showingProgress_ && CaptureHooks::shared().setSavingSheetText)
        CaptureHooks::shared().setSavingSheetText(QStringLiteral("Merging tracks..."));

    // The gallery sees the video only once it is whole: the merge works in Documents, and its result
    // then moves into the gallery under a free name with its preview beside it.
    QPointer<CameraVM> self(this);
    mergeVideoAndAudio(QUrl::fromLocalFile(pageRecording_), outputSoundURL, false,
                       [self, preview](const std::optional<QUrl>& merged, const QString& error) {
                           if (self)
                               self->onMerged(merged, error, preview);
                       });
}

void CameraVM::mergeVideoAndAudio(
    const QUrl& videoUrl, const std::optional<QUrl>& audioUrl, bool shouldFlipHorizontally,
    std::function<void(const std::optional<QUrl>&, const QString&)> completion) {
    // A name of its own for each export: a merge still running never shares its file with the next one.
    const QString output = documentsPath(QStringLiteral("temp_video-%1.mp4").arg(scratchId()));
    // Noted before the merge starts, so that cleanup also finds a partly written file.
    mergedFile_ = output;
    platform::MediaMerger::Request request{videoUrl.toLocalFile(),
                                           audioUrl ? audioUrl->toLocalFile() : QString(),
                                           output,
                                           shouldFlipHorizontally,
                                           recordedSeconds_,
                                           mergeStallTimeoutMs};
    merging_ = true;
    auto* watcher = new QFutureWatcher<platform::MediaMerger::Outcome>(this);
    // Connected before setFuture, so even a merge that ends at once is noticed. The watcher is a
    // child of this object: if the capture is destroyed, the handler never runs.
    connect(watcher, &QFutureWatcher<platform::MediaMerger::Outcome>::finished, this,
            [this, watcher, output, completion = std::move(completion)] {
                const platform::MediaMerger::Outcome outcome = watcher->result();
                watcher->deleteLater();
                merging_ = false;
                // Copied before the completion runs, because onMerged and keepRecording read these
                // members.
                recordingContainer_ = outcome.recordingContainer;
                recordingHasVideo_ = outcome.recordingHasVideo;
                mergedWithSound_ = outcome.withSound;
                if (outcome.ok)
                    completion(QUrl::fromLocalFile(output), QString());
                else
                    completion(std::nullopt, outcome.error);
            });
    // The worker gets its own copy of the request and touches no member, so it needs no lock and
    // may outlive this object.
    watcher->setFuture(QtConcurrent::run([request] { return platform::MediaMerger::merge(request); }));
}

QString CameraVM::keptRecordingText(const QString& suffix, const QString& error) {
    return QStringLiteral("The video could not be converted to MP4 (%1). It is saved to the gallery as a %2 "
                          "file as it was recorded.")
        .arg(error, suffix.toUpper());
}

void CameraVM::onMerged(const std::optional<QUrl>& merged, const QString& error, const QImage& preview) {
    const char* fn = "finishWritingVideo()";
    emit mergeFinished(merged.has_value());
    // Readers decode the preview by its content: PNG data under the ".jpg" name.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (preview.isNull() || !preview.save(&buffer, "PNG")) {
        FAIL_LOG(fn, QStringLiteral("no preview picture could be encoded"));
        // Drops any partly written bytes; the video is still stored, with an empty preview.
        png.clear();
    }
    if (!merged) {
        closeSavingProgress();
        const QString reason = error.isEmpty() ? QStringLiteral("the merge failed") : error;
        // On success keepRecording has already alerted and emitted finished, so nothing more may
        // be reported here.
        if (keepRecording(reason, png))
            return;
        // Nothing reaches the gallery: what the page handed over holds no picture to keep.
        fail(fn, __LINE__, reason);
        return;
    }
    const Result<QUrl> stored = galleryService->addVideo(merged->toLocalFile(), png);
    closeSavingProgress();
    if (!stored) {
        fail(fn, __LINE__, stored.error().text);
        return;
    }
    // Must come before the log line below, which reads the outputMovieURL set in it.
    store(stored.value());
    if (delegate)
        delegate->videoSaved(preview, mergedWithSound_);
    const QString line = (mergedWithSound_ ? QStringLiteral("✅ saved video with sound to ")
                                           : QStringLiteral("✅ saved video without sound to ")) +
                         outputMovieURL->toLocalFile();
    REPORT(fn, line);
    Log::out({line});
    emit finished(true, QString());
}

// Stores the page's recording as it is when the merge fails. False means nothing was stored and
// nothing was reported to the user, leaving that to the caller; it is returned for a recording
// without video, an unknown container, a missing file, or a failed rename or store.
bool CameraVM::keepRecording(const QString& mergeError, const QByteArray& png) {
    const char* fn = "finishWritingVideo()";
    const QString suffix = platform::MediaMerger::suffixForContainer(recordingContainer_);
    if (!recordingHasVideo_ || suffix.isEmpty() || !QFileInfo(pageRecording_).isFile())
        return false;
    // The page names its recording ".mp4" whatever it holds: the gallery gets the container's own ending,
    // so that players pick the right reader.
    const QFileInfo info(pageRecording_);
    // Only the last ending is exchanged: with suffix webm, temp_page-0a1b2c3d4e5f.mp4 becomes
    // temp_page-0a1b2c3d4e5f.webm.
    const QString named = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + suffix);
    if (named != pageRecording_) {
        QFile::remove(named);
        if (!QFile::rename(pageRecording_, named))
            return false;
        // Updated only after the rename worked, so the member keeps naming the file that exists
        // and cleanup can find it.
        pageRecording_ = named;
    }
    const Result<QUrl> stored = galleryService->addVideo(pageRecording_, png);
    if (!stored) {
        FAIL_LOG(fn, QStringLiteral("the recording could not be kept: ") + stored.error().text);
        return false;
    }
    FAIL_LOG(fn, QStringLiteral("the merge failed (") + mergeError +
                     QStringLiteral("): the recording is kept as ") + stored.value().toLocalFile());
    // Forgets the path before store() runs the cleanup, which would otherwise delete a file still
    // lying under it.
    pageRecording_.clear();
    store(stored.value());
    if (CaptureHooks::shared().showAlert)
        CaptureHooks::shared().showAlert(keptRecordingText(suffix, mergeError));
    // True together with an error text marks a video that was kept but not converted; the delegate
    // is not told, as it hears of merged videos only.
    emit finished(true, mergeError);
    return true;
}

// Called once the gallery has accepted a file. The notification goes last, so listeners that
// refresh find the scratch files gone and outputMovieURL set.
void CameraVM::store(const QUrl& stored) {
    outputMovieURL = stored;
    removeScratchFiles();
    platform::NotificationCenter::defaultCenter().post(contract::notification::updateGallery);
}

} // namespace velmora
