#pragma once

#include <QImage>

namespace velmora {

class GalleryServiceProtocol;
class WebView;

// A still picture of the web camera page as it is rendered (the camera with the worn look), stored in the
// gallery. The host's `makePhoto()` calls `PhotoCapture::makePhoto(webView, galleryService)`.
namespace PhotoCapture {

// Nothing without a web view or when the page cannot be drawn; the user is told whether the gallery
// kept the picture. The gallery service must outlive the save (the host keeps it for its whole life).
void makePhoto(WebView* webView, GalleryServiceProtocol* galleryService);

// The same from a picture already taken.
void savePhoto(const QImage& image, GalleryServiceProtocol* galleryService);

} // namespace PhotoCapture
} // namespace velmora
