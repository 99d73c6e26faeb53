#pragma once

#include "app/gallery/GalleryServiceProtocol.h"
#include "app/mainwindow/capture/CameraDelegate.h"
#include "app/mainwindow/capture/CameraVM.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

namespace velmora {

class WebView;

// The main window's video capture: starts and stops a recording when the capture bar asks
// (`toggleVideoRecording`), takes the page's recording when it arrives (`handleDownloadedVideo`, the
// web view's `onVideoDownloaded`) and tells the user once the video is in the gallery.
//
// How to host: the main interface view keeps one, gives it its web view with `setWebView` and forwards
// the capture bar's `toggleVideoRecording()` to it; `recordingRefused` goes to the bar's
// `rollBackRecording()`.
class VideoCapture : public QObject, public CameraDelegate {
    Q_OBJECT
public:
    using GalleryFactory = std::function<std::unique_ptr<GalleryServiceProtocol>()>;

    // Each recording gets a new gallery service from the factory: the host passes
    // `[] { return std::make_unique<GalleryService>(); }`.
    explicit VideoCapture(GalleryFactory galleryFactory, QObject* parent = nullptr);
    ~VideoCapture() override;

    // Sets the web view's `onVideoDownloaded` to `handleDownloadedVideo`.
    void setWebView(WebView* view);
    WebView* webView() const;

    bool isRecordingVideo = false;
    QPointer<CameraVM> cameraVM;

    void toggleVideoRecording();
    void handleDownloadedVideo(const QUrl& file);
    void videoSaved(const QImage& preview, bool withSound) override;

    // How long after the stop the page's recording may take to arrive.
    int recordingArrivalTimeoutMs = 60000;

    // A video asked for while the page is not drawing; the photo's refusal says the same.
    static inline const QString notDrawingText =
        QStringLiteral("Couldn't record the video: the camera page is not showing. Reload Camera Page "
                       "(Ctrl+R) and try again.");
    // Said once (per capture object, the main window keeps one) when a video starts with no microphone.
    static inline const QString noMicrophoneText =
        QStringLiteral("No microphone found: the video is recorded without sound.");
    static inline const QString savedText =
        QStringLiteral("Video is saved to the gallery\n(to the right from Lookvault - top of the sidebar)");
    // A silent video says so when it is saved: the once-per-run alert above may never have been seen.
    static inline const QString savedWithoutSoundText =
        savedText + QStringLiteral("\nwithout sound: no microphone could be recorded");

signals:
    // The recording could not start (no microphone, no page or one that is not drawing): the capture bar goes
    // back to idle.
    void recordingRefused();
    // One recording ended: stored in the gallery, or not (the user was told why).
    void videoFinished(bool saved, const QString& error);

private:
    void requestMicrophoneAndRecord();
    void rollBack();

    GalleryFactory galleryFactory_;
    bool toldNoMicrophone_ = false;
    QPointer<WebView> webView_;
};

} // namespace velmora
