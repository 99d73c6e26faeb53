#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace velmora {

// The media kind of a gallery file, told from its name alone.
enum class GalleryType { Photo, Video, Other };

// Photo when the URL text holds ".jpg" anywhere, else Video when it holds ".mp4" or ends in ".webm" or
// ".mkv" (a recording kept as the page made it, when it could not be made an MP4), else Other. A video's
// preview is therefore a Photo.
GalleryType galleryType(const QUrl& url);

// Whether a gallery name is a video's, the ".jpg" rule aside.
bool isGalleryVideoName(const QString& urlText);

// The preview picture beside a video: the URL text with every ".mp4", or the ending ".webm" or ".mkv",
// turned into ".jpg".
QUrl galleryPreviewUrl(const QUrl& videoUrl);

// The product id carried between the two "#" of a gallery file name; 0 when the path does not split into
// exactly three pieces or the middle one is not a whole 64-bit integer.
qint64 galleryProductId(const QUrl& url);

} // namespace velmora
