/*
 * Runs one video recording at a time, driving the web page, which records the picture, and a
 * CameraVM, which handles the sound and the saving. A toggle creates the CameraVM and starts both;
 * the next toggle stops both and leaves the CameraVM waiting for the page's file. That file comes
 * back through the handler set on the web view and goes to the current CameraVM, whose `finished`
 * signal ends the cycle. A start that cannot go ahead resets the state and emits
 * `recordingRefused`.
 */
#include "app/mainwindow/capture/VideoCapture.h"

#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/Application.h"
#include "platform/avfoundation/MicrophoneRecorder.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppConfig.h"

#include <QThreadPool>

namespace velmora {

VideoCapture::VideoCapture(GalleryFactory galleryFactory, QObject* parent)
    : QObject(parent), galleryFactory_(std::move(galleryFactory)) {
    QThreadPool::globalInstance()->start([] { platform::MicrophoneRecorder::warmUp(); });
    // Quitting mid-recording: the microphone lets go of its device and its file; the page's recording
    // never arrives, so nothing reaches the gallery.
    connect(&platform::Application::shared(), &platform::Application::willTerminate, this, [this] {
        if (!isRecordingVideo || !cameraVM)
            return;
        cameraVM->stopAudioRecording();
        if (auto& hooks = CaptureHooks::shared(); hooks.log)
            hooks.log(CaptureHooks::LogStatus::internalReport, this, __LINE__, "applicationWillTerminate",
                      QStringLiteral("the application quits while recording: the recording is discarded"));
    });
}

VideoCapture::~VideoCapture() {
    // The view may outlive this object, so its handler is taken away.
    if (webView_)
        webView_->setVideoDownloadedHandler(nullptr);
}

WebView* VideoCapture::webView() const {
    return webView_;
}

void VideoCapture::setWebView(WebView* view) {
    // The old view lets go of its handler first, or a late download from it would still land here.
    if (webView_ && webView_ != view)
        webView_->setVideoDownloadedHandler(nullptr);
    webView_ = view;
    if (!view)
        return;
    // The handler is stored in the view, so it holds a guarded pointer and does nothing once this
    // object is gone.
    QPointer<VideoCapture> self(this);
    view->setVideoDownloadedHandler([self](const QUrl& file) {
        if (self)
            self->handleDownloadedVideo(file);
    });
}

void VideoCapture::toggleVideoRecording() {
    const bool wasRecording = isRecordingVideo;
    // The flag flips before any check, so each path below that refuses to start must set it back
    // to false.
    isRecordingVideo = !isRecordingVideo;
    if (wasRecording) {
        if (cameraVM) {
            cameraVM->stopAudioRecording();
            cameraVM->showSavingProgress();
            // The wait is bounded by `recordingArrivalTimeoutMs` and begins before the page is
            // told to stop, so the CameraVM is already expecting the file when it comes.
            cameraVM->awaitRecording(recordingArrivalTimeoutMs);
        }
        if (webView_)
            webView_->stopRecordingVideo();
        auto& hooks = CaptureHooks::shared();
        if (hooks.trackProductEvent)
            hooks.trackProductEvent(QStringLiteral("desktop_ARvideo"),
                                    hooks.lastSelectedProductId ? hooks.lastSelectedProductId() : 0);
        return;
    }
    // A page that is not drawing (not loaded, or its renderer gone) records nothing: refused at once, as a
    // photo is, before a clock runs or a microphone opens.
    if (!webView_ || !webView_->pageIsDrawing()) {
        isRecordingVideo = false;
        emit recordingRefused();
        platform::DispatchQueue::main().async([] {
            if (CaptureHooks::shared().showAlert)
                CaptureHooks::shared().showAlert(notDrawingText);
        });
        return;
    }
    // An earlier recording still saving finishes on its own object and goes afterwards.
    if (cameraVM && !cameraVM->isBusy())
        cameraVM->deleteLater();
    auto* vm = new CameraVM(galleryFactory_ ? galleryFactory_() : nullptr, this);
    vm->delegate = this;
    vm->sheetParent = webView_ ? webView_->window() : nullptr;
    connect(vm, &CameraVM::finished, this, [this, vm](bool saved, const QString& error) {
        emit videoFinished(saved, error);
        // An older recording that ends after a new one began, or after a rollback, has no other
        // owner to release it. The current one stays until the next start replaces it.
        if (vm != cameraVM)
            vm->deleteLater();
    });
    cameraVM = vm;
    requestMicrophoneAndRecord();
}

void VideoCapture::requestMicrophoneAndRecord() {
    auto& hooks = CaptureHooks::shared();
    // Without a status hook the microphone counts as authorized.
    const QString status = hooks.microphoneStatus ? hooks.microphoneStatus() : QStringLiteral("authorized");
    const bool noMicrophone = status == QLatin1String("noDevice");
    if ((status == QLatin1String("authorized") || noMicrophone) && webView_) {
        webView_->startRecordingVideo();
        // Without a microphone the clock still runs; the video simply has no sound.
        cameraVM->startAudioRecording();
        if (noMicrophone && !toldNoMicrophone_) {
            toldNoMicrophone_ = true;
            platform::DispatchQueue::main().async([] {
                if (CaptureHooks::shared().showAlert)
                    CaptureHooks::shared().showAlert(noMicrophoneText);
            });
        }
        return;
    }
    // Nothing records: the bar must not keep counting a recording that never started.
    rollBack();
    if (status == QLatin1String("denied") || status == QLatin1String("restricted")) {
        platform::DispatchQueue::main().async([] {
            if (CaptureHooks::shared().showPermissionAlert)
                CaptureHooks::shared().showPermissionAlert(
                    QStringLiteral("Microphone access denied. Turn on microphone in system Settings."),
                    platform::AppConfig::shared().string(platform::config::privacyMicrophoneSettings));
        });
    }
}

void VideoCapture::rollBack() {
    isRecordingVideo = false;
    // The CameraVM is deleted later, but the pointer is cleared now, so a file arriving in between
    // is ignored. The signal comes last, when listeners already see the idle state.
    if (cameraVM)
        cameraVM->deleteLater();
    cameraVM = nullptr;
    emit recordingRefused();
}

void VideoCapture::handleDownloadedVideo(const QUrl& file) {
    if (!cameraVM)
        return;
    // The picture comes from the page as it is now; without a web view the file is still handed
    // on, with no thumbnail.
    const std::optional<QImage> thumbnail = webView_ ? webView_->recordingSnapshot() : std::nullopt;
    cameraVM->finishWritingVideo(file, thumbnail);
}

void VideoCapture::videoSaved(const QImage&, bool withSound) {
    platform::DispatchQueue::main().async([withSound] {
        if (CaptureHooks::shared().showNotice)
            CaptureHooks::shared().showNotice(withSound ? savedText : savedWithoutSoundText);
    });
}

} // namespace velmora
