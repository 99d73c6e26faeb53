/*
 * Turns a video delivered from elsewhere and a microphone recording made here into one gallery
 * file. `startAudioRecording` starts the sound and the clock, `awaitRecording` opens a
 * time-limited wait, and the delivered file is then moved into the gallery, given a preview and
 * merged with the sound on a worker thread. `awaiting_` is the gate: one arrival or the timeout
 * closes it, whichever comes first. An awaited recording ends in the `finished` signal, with an
 * error text on failure. Sheets, alerts and logs go through hooks that may be unset.
 */
#include "app/mainwindow/CameraVM.h"

#include "app/mainwindow/CameraDelegate.h"
#include "app/mainwindow/CaptureHooks.h"
#include "app/mainwindow/MediaTime.h"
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
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velmora {

namespace {

void log(CaptureHooks::LogStatus status, const QObject* caller, int line, const char* function,
         const QString& message) {
    if (CaptureHooks::shared().log)
        CaptureHooks::shared().log(status, caller, line, function, message);
}

// Macros rather than functions, so that `__LINE__` is the line of the call. They use `this` and
// work only inside member functions.
#define REPORT(function, message)                                                                            \
    log(CaptureHooks::LogStatus::internalReport, this, __LINE__, function, message)
#define FAIL_LOG(function, message)                                                                          \
    log(CaptureHooks::LogStatus::internalError, this, __LINE__, function, message)

// The preview lies beside the movie under the same name: "clip.mp4" gives "clip.jpg".
QString previewPath(const QUrl& movie) {
    return QUrl(movie.toString().replace(QLatin1String(".mp4"), QLatin1String(".jpg"))).toLocalFile();
}

// Puts `from` in place of `to` in one step; the file at `to` stays as it was when that fails.
std::optional<QString> replaceAtomically(const QString& from, const QString& to) {
    // Within one file system a rename replaces the target in a single step, so a reader sees
    // either the old file or the new one. The `error_code` form reports failure without throwing.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                            error);
    if (!error)
        return std::nullopt;
    // Another file system: copy beside the target first, then rename there.
    const QString part =
        QFileInfo(to).dir().filePath(QStringLiteral(".%1.part").arg(QFileInfo(to).fileName()));
    // For "clip.mp4" this is ".clip.mp4.part". A leftover of that name has to go first because
    // `QFile::copy` does not overwrite. Being in the target's folder, the copy can then be renamed
    // into place without crossing file systems.
    QFile::remove(part);
    if (!QFile::copy(from, part))
        return QStringLiteral("the merged video could not be copied into the gallery");
    std::error_code second;
    std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(to).toStdString(),
                            second);
    if (second) {
        QFile::remove(part);
        return QString::fromStdString(second.message());
    }
    // The copy leaves `from` behind where a rename would not; removing it makes both ways of
    // succeeding end alike. On failure `from` remains and is the caller's to remove.
    QFile::remove(from);
    return std::nullopt;
}

} // namespace

CameraVM::CameraVM(std::unique_ptr<GalleryServiceProtocol> service, QObject* parent)
    : QObject(parent), audioEngine(new platform::MicrophoneRecorder(this)),
      galleryService(std::move(service)) {
    arrivalTimer_.setSingleShot(true);
    connect(&arrivalTimer_, &QTimer::timeout, this, [this] {
        // An arrival clears the flag, so a timeout that comes after one does nothing.
        if (!awaiting_)
            return;
        // Cleared before anything is reported, so a recording that turns up after the timeout is
        // refused. The sheet is closed ahead of the alert.
        awaiting_ = false;
        stopClock();
        closeSavingProgress();
        const QString text = QStringLiteral("The video recording did not arrive. Please try again.");
        log(CaptureHooks::LogStatus::internalError, this, __LINE__,
            "finishWritingVideo(sourceVideoUrl:thumbnailImage:)", text);
        if (CaptureHooks::shared().showAlert)
            CaptureHooks::shared().showAlert(text);
        emit finished(false, text);
    });
}

// The sheet was raised through a hook and would stay up without this object. A running merge is
// not waited for; its watcher is a child and goes with this object, so the completion is not
// called.
CameraVM::~CameraVM() {
    stopAudioRecording();
    if (showingProgress_)
        closeSavingProgress();
}

// The flag pairs each opening with one closing, so repeated calls in either direction are
// harmless. It changes even when the hook is unset.
void CameraVM::showSavingProgress() {
    if (showingProgress_)
        return;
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
    // Without a folder for the sound file neither the clock nor the microphone starts.
    if (documents.isEmpty() || !QDir().mkpath(documents))
        return;
    outputSoundURL = QUrl::fromLocalFile(QDir(documents).filePath(audioFileName));
    // Drops the pictures of the previous recording, so that the preview chosen later belongs to
    // this one.
    imageArray.clear();

    seconds_ = 0;
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] {
        // The first post comes after one second with the value 1, then 2, 3 and so on. Ticks are
        // counted, not the time that has passed.
        ++seconds_;
        platform::NotificationCenter::defaultCenter().post(contract::notification::videoRecordingTime,
                                                           MediaTime::fromSeconds(seconds_));
    });
    videoRecordingTimer = timer;
    timer->start();

    REPORT("startAudioRecording()", "Finished audio location: " + outputSoundURL->toLocalFile());
    // Without a microphone that opens the video has no sound; the recording itself goes on.
    if (!audioEngine->start(outputSoundURL->toLocalFile()))
        FAIL_LOG("startAudioRecording()", QStringLiteral("the microphone could not be recorded"));
}

// `finishWritingVideo` does not stop the recorder. The caller has to do so beforehand, since the
// merge reads the sound file.
void CameraVM::stopAudioRecording() {
    if (audioEngine)
        audioEngine->stop();
}

void CameraVM::stopClock() {
    if (videoRecordingTimer) {
        videoRecordingTimer->stop();
        // Deferred, so the timer outlives the current call even when the stop comes from an
        // observer of its own tick. The null pointer set afterwards makes a second call do
        // nothing.
        videoRecordingTimer->deleteLater();
    }
    videoRecordingTimer = nullptr;
}

// Calling this again while waiting restarts the full timeout.
void CameraVM::awaitRecording(int timeoutMs) {
    awaiting_ = true;
    arrivalTimer_.start(timeoutMs);
}

// `line` is passed in so that the log names the place that failed. The callers close the saving
// sheet first, as the alert comes before the signal.
void CameraVM::fail(const char* function, int line, const QString& error) {
    log(CaptureHooks::LogStatus::internalError, this, line, function, error);
    if (CaptureHooks::shared().showAlert)
        CaptureHooks::shared().showAlert(QStringLiteral("Couldn't save video to gallery with error: ") +
                                         error);
    emit finished(false, error);
}

// The result tells whether the recording was taken, not whether it was saved: a failed move still
// returns true and is reported through `fail`. False means that nobody was waiting and the source
// file was not touched.
bool CameraVM::finishWritingVideo(const QUrl& sourceVideoUrl, const std::optional<QImage>& thumbnailImage) {
    const char* fn = "finishWritingVideo(sourceVideoUrl:thumbnailImage:)";
    if (!awaiting_) {
        FAIL_LOG(fn, QStringLiteral("a recording arrived that no recording waits for: left alone"));
        return false;
    }
    // Closed before any work, so a second delivery of the same recording is refused.
    awaiting_ = false;
    arrivalTimer_.stop();
    if (thumbnailImage && !thumbnailImage->isNull())
        imageArray.append(*thumbnailImage);
    stopClock();

    const std::optional<QUrl> url = galleryService ? galleryService->createVideoUrl() : std::nullopt;
    if (!url) {
        closeSavingProgress();
        fail(fn, __LINE__, QStringLiteral("Cannot get Gallery path"));
        return true;
    }
    outputMovieURL = url;
    const QString target = url->toLocalFile();
    // A failed removal is only logged, because the rename below can still replace the file. The
    // copy that stands in for the rename cannot.
    if (QFile::exists(target) && !QFile::remove(target))
        FAIL_LOG(fn, QStringLiteral("cannot remove %1").arg(target));
    const QString source = sourceVideoUrl.toLocalFile();
    std::error_code moved;
    std::filesystem::rename(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(),
                            moved);
    // The copy is tried only when the rename failed, for example across file systems, and the
    // source is removed only once the copy succeeded.
    if (moved && !(QFile::copy(source, target) && QFile::remove(source))) {
        // Without the recording in the gallery there is nothing to merge or to show.
        closeSavingProgress();
        fail(fn, __LINE__, QStringLiteral("the recording could not be moved into the gallery"));
        return true;
    }
    finishWritingVideo();
    return true;
}

void CameraVM::finishWritingVideo() {
    const char* fn = "finishWritingVideo()";
    if (!outputMovieURL)
        return;
    REPORT(fn, "Finished video location: " + outputMovieURL->toLocalFile());

    // The latest picture wins; the hook is asked only when there is none.
    QImage preview = imageArray.isEmpty() ? QImage() : imageArray.last();
    if (preview.isNull() && CaptureHooks::shared().fallbackPreview)
        preview = CaptureHooks::shared().fallbackPreview();
    // Readers decode the preview by its content: PNG data under the ".jpg" name.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory first, so a picture that cannot be encoded leaves no preview file behind.
    if (preview.isNull() || !preview.save(&buffer, "PNG")) {
        FAIL_LOG(fn, QStringLiteral("no preview picture could be encoded"));
    } else {
        // `QSaveFile` writes to a temporary file and puts it in place on `commit`, so the gallery
        // never reads half a picture. A short write skips the commit and is discarded.
        QSaveFile file(previewPath(*outputMovieURL));
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
            FAIL_LOG(fn, "the preview could not be written: " + file.errorString());
    }
    // Posted before the merge, so the gallery can already list the video as it arrived. The merged
    // version later takes its place under the same name.
    platform::NotificationCenter::defaultCenter().post(contract::notification::updateGallery);
    if (showingProgress_ && CaptureHooks::shared().setSavingSheetText)
        CaptureHooks::shared().setSavingSheetText(QStringLiteral("Merging tracks..."));

    QPointer<CameraVM> self(this);
    mergeVideoAndAudio(*outputMovieURL, outputSoundURL, false,
                       [self, preview](const std::optional<QUrl>& merged, const QString& error) {
                           if (self)
                               self->onMerged(merged, error, preview);
                       });
}

// The merge runs on a worker thread, while `completion` is called on this object's thread through
// the watcher. The request carries its own copies of the paths, so the worker reads no members. A
// missing sound URL becomes an empty path.
void CameraVM::mergeVideoAndAudio(
    const QUrl& videoUrl, const std::optional<QUrl>& audioUrl, bool shouldFlipHorizontally,
    std::function<void(const std::optional<QUrl>&, const QString&)> completion) {
    // A name of its own for each export: a merge still running never shares its file with the next one.
    const QString output =
        QDir(platform::Folders::documents())
            .filePath(
                QStringLiteral("temp_video-%1.mp4").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
    platform::MediaMerger::Request request{videoUrl.toLocalFile(),
                                           audioUrl ? audioUrl->toLocalFile() : QString(), output,
                                           shouldFlipHorizontally};
    merging_ = true;
    auto* watcher = new QFutureWatcher<platform::MediaMerger::Outcome>(this);
    // Connected before `setFuture`, so that even a merge that ends at once is noticed.
    connect(watcher, &QFutureWatcher<platform::MediaMerger::Outcome>::finished, this,
            [this, watcher, output, completion = std::move(completion)] {
                const platform::MediaMerger::Outcome outcome = watcher->result();
                // Deferred because this code runs inside the watcher's own signal.
                watcher->deleteLater();
                // Reset before the completion is called, which therefore finds no merge marked as
                // running.
                merging_ = false;
                if (outcome.ok)
                    completion(QUrl::fromLocalFile(output), QString());
                else
                    completion(std::nullopt, outcome.error);
            });
    watcher->setFuture(QtConcurrent::run([request] { return platform::MediaMerger::merge(request); }));
}

void CameraVM::onMerged(const std::optional<QUrl>& merged, const QString& error, const QImage& preview) {
    const char* fn = "finishWritingVideo()";
    // Comes first so that the sheet is gone on each of the paths below, ahead of an alert.
    closeSavingProgress();
    if (!merged) {
        // The page's recording stays in the gallery as it came.
        fail(fn, __LINE__, error.isEmpty() ? QStringLiteral("the merge failed") : error);
        return;
    }
    const QString target = outputMovieURL->toLocalFile();
    // Until this swap succeeds the gallery keeps the recording as it was delivered, so a failure
    // loses only the sound. The temporary file is then deleted here, because a failed swap leaves
    // it in place.
    if (const std::optional<QString> replaceError = replaceAtomically(merged->toLocalFile(), target)) {
        QFile::remove(merged->toLocalFile());
        fail(fn, __LINE__, *replaceError);
        return;
    }
    // The picture can be null when neither the recording nor the hook supplied one.
    if (delegate)
        delegate->videoSaved(preview);
    const QString line = QStringLiteral("✅ saved video with sound to ") + target;
    REPORT(fn, line);
    Log::out({line});
    emit finished(true, QString());
}

} // namespace velmora
