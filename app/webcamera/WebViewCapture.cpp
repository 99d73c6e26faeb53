/*
 * Takes still pictures of the camera page and carries its recordings into a file. Starting and
 * stopping only send the page a script event; the video comes back later as a download request,
 * which is checked, pointed at one fixed file name and, once finished, handed to the view's
 * callback after a snapshot. The results are kept in the WebView, not here, so its getters and
 * this helper work on the same state.
 */
#include "app/webcamera/WebViewCapture.h"

#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebCameraPage.h"
#include "app/webcamera/WebView.h"
#include "app/webcamera/WebViewSupport.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QWebEngineDownloadRequest>

namespace velmora {

using namespace webview;

// Being a macro, it logs the line of the place that uses it. It needs `view_` in scope, so the
// script callbacks below, which hold only a guarded pointer, call the log directly.
#define WEB_LOG(status, function, message) hooks().log(status, &view_, __LINE__, function, message)

// Runs synchronously: one of the two callbacks has run by the time this returns, except that an
// unset `failed` leaves only the log entry. `completion` is called unchecked and must be set.
void WebViewCapture::takeSnapshot(const std::function<void(const QImage&)>& completion,
                                  const std::function<void()>& failed) {
    QImage image;
    // The view of a page that is not drawing grabs as one flat grey: no picture of the page at all.
    if (view_.pageIsDrawing() && view_.webView && view_.webView->isVisible()) {
        // Only the size of the configured rect counts, its position does not: a rect at (40, 10)
        // of 1280x720 grabs 1280x720 from the top left corner. An empty rect means the whole view.
        const QRect area = view_.screenshotConfig.rect.isEmpty()
                               ? view_.webView->rect()
                               : QRect(QPoint(0, 0), view_.screenshotConfig.rect.size());
        image = view_.webView->grab(area).toImage();
        // The grab is in device pixels, so at a pixel ratio of 2 a 1280x720 area gives 2560x1440,
        // and a snapshot width of 640 scales it to 640x360.
        if (!image.isNull() && view_.screenshotConfig.snapshotWidth > 0 &&
            image.width() != view_.screenshotConfig.snapshotWidth)
            image = image.scaledToWidth(view_.screenshotConfig.snapshotWidth, Qt::SmoothTransformation);
    }
    if (image.isNull()) {
        // A page that draws but whose web view is hidden or gone gets the first message.
        const QString error = view_.pageIsDrawing() ? QStringLiteral("the web view could not be drawn")
                                                    : QStringLiteral("the camera page is not drawing");
        Log::out({error});
        WEB_LOG(Status::internalError, "takeWebScreenshot(_:)", error);
        if (failed)
            failed();
        return;
    }
    completion(image);
}

void WebViewCapture::startRecording() {
    const QString path = QDir(platform::Folders::documents()).filePath(WebView::recordingFileName);
    if (QFile::exists(path) && !QFile::remove(path))
        WEB_LOG(Status::internalError, "startRecordingVideo()", QStringLiteral("cannot remove %1").arg(path));
    post(contract::notification::viewHitTestingStateUpdate, false,
         QVariantMap{{QStringLiteral("shouldIgnore"), true}});
    // The script's answer can arrive after the view is destroyed; the guarded pointer is null by
    // then and the callback does nothing.
    QPointer<WebView> self(&view_);
    view_.evaluate(WebView::eventScript(QStringLiteral("startRecordingVideo")),
                   [self](const std::optional<QString>& error) {
                       if (self && error)
                           hooks().log(Status::internalError, self, __LINE__, "startRecordingVideo()",
                                       QStringLiteral("❌ JavaScript error: %1").arg(*error));
                   });
}

// The recording is not ready when this returns; it arrives through onDownloadRequested.
void WebViewCapture::stopRecording() {
    post(contract::notification::viewHitTestingStateUpdate, true);
    QPointer<WebView> self(&view_);
    view_.evaluate(WebView::eventScript(QStringLiteral("stopRecordingVideo")),
                   [self](const std::optional<QString>& error) {
                       if (self && error)
                           hooks().log(Status::internalError, self, __LINE__, "stopRecordingVideo()",
                                       QStringLiteral("❌ JavaScript error: %1").arg(*error));
                   });
}

void WebViewCapture::onDownloadRequested(QWebEngineDownloadRequest* download) {
    const char* fn = "webView(_:navigationAction:didBecomeDownload:)";
    // Only the page's own recording (a blob of its origin) is taken; anything else is dropped.
    const QUrl source = download->url();
    // A blob address carries the full address of its origin after the scheme, so its path parses
    // as a URL that the page can compare with its own origin.
    const bool ours = view_.page_ && download->page() == view_.page_ && !download->isSavePageDownload() &&
                      source.scheme() == QLatin1String("blob") &&
                      view_.page_->isPageOrigin(QUrl(source.path()));
    if (!ours) {
        WEB_LOG(Status::internalWarning, fn,
                QStringLiteral("⛔️ dropped a download the camera page did not make: %1")
                    .arg(source.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        download->cancel();
        return;
    }
    const QString folder = platform::Folders::documents();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(WebView::recordingFileName);
    if (QFile::exists(path) && !QFile::remove(path))
        WEB_LOG(Status::internalError, fn, QStringLiteral("cannot remove %1").arg(path));
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(WebView::recordingFileName);
    view_.recordedVideoFileUrl = QUrl::fromLocalFile(path);
    // Connected before accept() so that the end of the download cannot be missed; the folder and
    // file name also have to be set before it.
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
            [this, download] { onDownloadFinished(download); });
    download->accept();
}

void WebViewCapture::onDownloadFinished(QWebEngineDownloadRequest* download) {
    if (!download->isFinished())
        return;
    // Finished covers cancelled and interrupted downloads too; these are logged and never reach
    // the handler.
    if (download->state() != QWebEngineDownloadRequest::DownloadCompleted) {
        const QString error = download->interruptReasonString();
        Log::out({"download(_:didFailWithError:resumeData:)", error});
        WEB_LOG(Status::internalError, "download(_:didFailWithError:resumeData:)", error);
        return;
    }
    if (!view_.recordedVideoFileUrl)
        return;
    WEB_LOG(Status::internalReport, "downloadDidFinish(_:)",
            QStringLiteral("✅ web recording downloadDidFinish"));
    const QUrl file = *view_.recordedVideoFileUrl;
    auto handOver = [this, file] {
        if (view_.onVideoDownloaded)
            view_.onVideoDownloaded(file);
    };
    // A recording is handed over even when its snapshot cannot be taken; it just comes without one.
    takeSnapshot(
        [this, handOver](const QImage& image) {
            // Stored before the handover, so the handler can already read this recording's picture
            // through recordingSnapshot().
            view_.imageForSampling = image;
            handOver();
        },
        [this, handOver] {
            // Without the reset, the previous recording's picture would pass for this one's.
            view_.imageForSampling.reset();
            handOver();
        });
}

} // namespace velmora
