/*
 * Paints simple placeholder pictures in memory and returns them as encoded image bytes. Both
 * drawing methods fill an RGB image, paint vector shapes over it and hand it to encode, which
 * picks the file format; mimeType names the matching content type. Nothing is kept between calls,
 * so equal arguments draw the same picture.
 */
#include "standin/PictureMaker.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace velmora::standin {

namespace {
// The format name is matched without regard to case; an unknown one gives empty bytes. Names added
// here need their counterpart in mimeType.
QByteArray encode(const QImage& image, const QString& format) {
    const QString f = format.toLower();
    const char* qtFormat = f == QLatin1String("png")                                 ? "PNG"
                           : f == QLatin1String("jpg") || f == QLatin1String("jpeg") ? "JPG"
                           : f == QLatin1String("bmp")                               ? "BMP"
                                                                                     : nullptr;
    if (!qtFormat)
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, qtFormat);
    return out;
}
} // namespace

QByteArray PictureMaker::look(const QColor& colour, int width, int height, const QString& format) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill must come before any drawing.
    image.fill(colour.lighter(170));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given on a 100 by 100 grid and stretched to the picture. At 400 by 600
    // the factors are 4 and 6, so the point (30, 30) lands at (120, 180).
    p.scale(width / 100.0, height / 100.0);
    QPainterPath torso;
    // The outline is mirrored about x = 50: each left and right pair of x values adds up to 100.
    torso.moveTo(30, 30);
    torso.lineTo(70, 30);
    torso.lineTo(85, 55);
    torso.lineTo(72, 60);
    torso.lineTo(70, 95);
    torso.lineTo(30, 95);
    torso.lineTo(28, 60);
    torso.lineTo(15, 55);
    torso.closeSubpath();
    p.fillPath(torso, colour);
    p.setBrush(colour.darker(150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(41, 8, 18, 18));
    return encode(image, format);
}

QByteArray PictureMaker::avatar(const QColor& colour, int size, const QString& format) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size * 0.3, size * 0.15, size * 0.4, size * 0.4));
    // This ellipse reaches below the picture and is cut off there: at size 100 it spans y from 60
    // to 120, and only its upper 40 rows show.
    p.drawEllipse(QRectF(size * 0.15, size * 0.6, size * 0.7, size * 0.6));
    return encode(image, format);
}

QByteArray PictureMaker::mimeType(const QString& format) {
    const QString f = format.toLower();
    if (f == QLatin1String("png"))
        return "image/png";
    if (f == QLatin1String("jpg") || f == QLatin1String("jpeg"))
        return "image/jpeg";
    if (f == QLatin1String("bmp"))
        return "image/bmp";
    return "application/octet-stream";
}

} // namespace velmora::standin
