#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

namespace velmora::standin {

// Draws the catalogue's pictures on request, so that no picture file has to be shipped.
class PictureMaker {
public:
    // A look's picture: a garment in the look's colour on a soft background. Empty when the format
    // (png, jpg, jpeg, bmp) is unknown.
    static QByteArray look(const QColor& colour, int width, int height, const QString& format);
    static QByteArray avatar(const QColor& colour, int size, const QString& format);
    static QByteArray mimeType(const QString& format);
};

} // namespace velmora::standin
