#include "app/gallery/GalleryType.h"

#include <QStringList>

namespace velmora {

GalleryType galleryType(const QUrl& url) {
    const QString text = url.toString(QUrl::FullyEncoded);
    if (text.contains(QStringLiteral(".jpg")))
        return GalleryType::Photo;
    if (text.contains(QStringLiteral(".mp4")))
        return GalleryType::Video;
    return GalleryType::Other;
}

QUrl galleryPreviewUrl(const QUrl& videoUrl) {
    QString text = videoUrl.toString(QUrl::FullyEncoded);
    text.replace(QStringLiteral(".mp4"), QStringLiteral(".jpg"));
    return QUrl(text, QUrl::StrictMode);
}

qint64 galleryProductId(const QUrl& url) {
    const QStringList pieces = url.toLocalFile().split(QLatin1Char('#'));
    if (pieces.size() != 3)
        return 0;
    const QString& middle = pieces.at(1);
    // QString::toLongLong would accept blanks around the digits; the name must hold the number alone.
    for (qsizetype i = 0; i < middle.size(); ++i) {
        QChar c = middle.at(i);
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && middle.size() > 1)
            continue;
        return 0;
    }
    bool ok = false;
    qint64 id = middle.toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace velmora
