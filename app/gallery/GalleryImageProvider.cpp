/*
 * Serves local picture files to QML: addressOf packs a path into an address, and requestImage
 * unpacks it and lets decode read the file, with no state shared between requests.
 */
#include "app/gallery/GalleryImageProvider.h"

#include <QImageReader>

namespace velmora {

GalleryImageProvider::GalleryImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

QUrl GalleryImageProvider::addressOf(const QUrl& file) {
    if (!file.isLocalFile())
        return {};
    // Capture names contain "#", which would otherwise begin a URL fragment; encoding it, and the
    // slashes, keeps the whole path in the id.
    return QUrl(
        QStringLiteral("image://%1/%2")
            .arg(QLatin1String(kId), QString::fromLatin1(QUrl::toPercentEncoding(file.toLocalFile()))));
}

QImage GalleryImageProvider::decode(const QString& path, const QSize& requestedSize) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (requestedSize.isValid() && reader.size().isValid()) {
        // Scaled while decoding, to cover the requested box: big captures in small cells stay cheap.
        QSize target = reader.size().scaled(requestedSize, Qt::KeepAspectRatioByExpanding);
        // Only shrinks: a 4000x2000 picture asked for at 200x200 decodes at 400x200, while a
        // smaller one keeps its own size.
        if (target.width() < reader.size().width())
            reader.setScaledSize(target);
    }
    return reader.read();
}

QImage GalleryImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QString path = QUrl::fromPercentEncoding(id.toLatin1());
    QImage image = decode(path, requestedSize);
    if (size)
        *size = image.size();
    return image;
}

} // namespace velmora
