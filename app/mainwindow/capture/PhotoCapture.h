#pragma once

#include <QImage>
#include <QString>

namespace velmora {

class GalleryServiceProtocol;
class WebView;

// A still picture of the web camera page as it is rendered (the camera with the worn look), stored in the
// gallery. The host's `makePhoto()` calls `PhotoCapture::makePhoto(webView, galleryService)`.
namespace PhotoCapture {

// Nothing without a web view. A page that is not drawing (not loaded yet, or its renderer gone) gives no
// picture: nothing is saved and the user is told so; otherwise the user is told whether the gallery kept
// the picture. The gallery service must outlive the save (the host keeps it for its whole life).
void makePhoto(WebView* webView, GalleryServiceProtocol* galleryService);

inline const QString notDrawingText = QStringLiteral(
    "Couldn't take the photo: the camera page is not showing. Reload Camera Page (Ctrl+R) and try again.");

// The same from a picture already taken.
void savePhoto(const QImage& image, GalleryServiceProtocol* galleryService);

} // namespace PhotoCapture
} // namespace velmora
