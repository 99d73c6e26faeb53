/*
 * Takes a picture from the web view, hands it to the gallery service and reports the outcome
 * through the capture hooks. Both steps answer through callbacks, and the hooks are looked up when
 * a callback runs, so a hook replaced meanwhile is the one used.
 */
#include "app/mainwindow/capture/PhotoCapture.h"

#include "app/gallery/GalleryServiceProtocol.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/webcamera/WebView.h"

namespace velmora::PhotoCapture {

void makePhoto(WebView* webView, GalleryServiceProtocol* galleryService) {
    if (!webView || !galleryService)
        return;
    // The web view logs a picture it cannot take; the person is told, and nothing is saved.
    webView->takeWebScreenshot(
        [galleryService](const QImage& image) {
            // The service is captured as a plain pointer and must outlive the screenshot.
            if (!image.isNull())
                savePhoto(image, galleryService);
        },
        [] {
            if (auto& hooks = CaptureHooks::shared(); hooks.showAlert)
                hooks.showAlert(notDrawingText);
        });
}

void savePhoto(const QImage& image, GalleryServiceProtocol* galleryService) {
    galleryService->savePhoto(image, [](const Result<bool>& result) {
        auto& hooks = CaptureHooks::shared();
        if (result.isSuccess()) {
            if (hooks.showNotice)
                hooks.showNotice(QStringLiteral("Photo saved to gallery (on your right)"));
            return;
        }
        // The log gets the full error description, the alert just its text.
        if (hooks.log)
            hooks.log(CaptureHooks::LogStatus::internalError, nullptr, __LINE__, "makePhoto()",
                      logDescription(result.error()));
        if (hooks.showAlert)
            hooks.showAlert(QStringLiteral("Couldn't save photo to gallery with error: ") +
                            result.error().text);
    });
    // Tracked once the save has been requested, whatever its result; the product id is 0 when its
    // hook is empty.
    auto& hooks = CaptureHooks::shared();
    if (hooks.trackProductEvent)
        hooks.trackProductEvent(QStringLiteral("desktop_ARphoto"),
                                hooks.lastSelectedProductId ? hooks.lastSelectedProductId() : 0);
}

} // namespace velmora::PhotoCapture
