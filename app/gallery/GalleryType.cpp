/*
 * Sorts gallery files by the text of their URL and derives the preview address and product id from
 * it, without touching the disk.
 */
#include "app/gallery/GalleryType.h"

#include <QStringList>

namespace velmora {

namespace {

// Containers a page's recording may come in when it is kept as it was made.
const QStringList& recordingSuffixes() {
    static const QStringList suffixes = {QStringLiteral(".webm"), QStringLiteral(".mkv")};
    return suffixes;
}

} // namespace

bool isGalleryVideoName(const QString& urlText) {
    if (urlText.contains(QStringLiteral(".mp4")))
        return true;
    for (const QString& suffix : recordingSuffixes())
        if (urlText.endsWith(suffix))
            return true;
    return false;
}

GalleryType galleryType(const QUrl& url) {
    const QString text = url.toString(QUrl::FullyEncoded);
    // Tested before the video endings, so a name holding both, such as "a.mp4.jpg", is a photo.
    if (text.contains(QStringLiteral(".jpg")))
        return GalleryType::Photo;
    if (isGalleryVideoName(text))
        return GalleryType::Video;
    return GalleryType::Other;
}

QUrl galleryPreviewUrl(const QUrl& videoUrl) {
    // The encoded form keeps a name's "#" as "%23"; left plain, it would be parsed back as a
    // fragment.
    QString text = videoUrl.toString(QUrl::FullyEncoded);
    text.replace(QStringLiteral(".mp4"), QStringLiteral(".jpg"));
    for (const QString& suffix : recordingSuffixes())
        if (text.endsWith(suffix))
            text = text.left(text.size() - suffix.size()) + QStringLiteral(".jpg");
    return QUrl(text, QUrl::StrictMode);
}

qint64 galleryProductId(const QUrl& url) {
    // "x_#42#.jpg" splits into three pieces with "42" in the middle; another "#" in a folder's
    // name gives more pieces, and so 0.
    const QStringList pieces = url.toLocalFile().split(QLatin1Char('#'));
    if (pieces.size() != 3)
        return 0;
    const QString& middle = pieces.at(1);
    // QString::toLongLong would accept blanks around the digits; the name must hold the number alone.
    for (qsizetype i = 0; i < middle.size(); ++i) {
        QChar c = middle.at(i);
        // isDigit also accepts digits of other scripts, so the code point limit keeps this to
        // ASCII.
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && middle.size() > 1)
            continue;
        return 0;
    }
    bool ok = false;
    qint64 id = middle.toLongLong(&ok);
    // An empty middle piece or a number beyond 64 bits gets through the loop but fails the
    // conversion, giving 0.
    return ok ? id : 0;
}

} // namespace velmora
