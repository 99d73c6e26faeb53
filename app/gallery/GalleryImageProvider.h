#pragma once

#include <QQuickImageProvider>
#include <QUrl>

namespace velmora {

// Gallery pictures for QML, decoded by their content: a video's preview is PNG data under a ".jpg" name.
// Read afresh on every request, so a capture replaced under the same name shows its new picture.
class GalleryImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* kId = "gallery";

    GalleryImageProvider();

    // image://gallery/<percent-encoded local path>
    static QUrl addressOf(const QUrl& file);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The file decoded by content; a null image when it cannot be read or decoded.
    static QImage decode(const QString& path, const QSize& requestedSize = {});
};

} // namespace velmora
