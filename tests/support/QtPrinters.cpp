/*
 * Turns Qt values into readable text for test output. The two string types go through QDebug,
 * while the other overloads build their text from the value's own accessors.
 */
#include "tests/support/QtPrinters.h"

#include <QByteArray>
#include <QColor>
#include <QDebug>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <ostream>

namespace {
// Qt's own debug text of a value, with the quotes and escapes it gives a text.
template <typename T> void printDebugText(const T& value, std::ostream* os) {
    QString text;
    // The temporary QDebug ends with this statement and flushes into text, so text is complete
    // before it is copied to the stream.
    QDebug(&text).nospace() << value;
    *os << text.toStdString();
}
} // namespace

void PrintTo(const QString& value, std::ostream* os) {
    printDebugText(value, os);
}

void PrintTo(const QByteArray& value, std::ostream* os) {
    printDebugText(value, os);
}

void PrintTo(const QUrl& value, std::ostream* os) {
    *os << "QUrl(\"" << value.toString().toStdString() << "\")";
}

void PrintTo(const QSize& value, std::ostream* os) {
    *os << value.width() << 'x' << value.height();
}

void PrintTo(const QPoint& value, std::ostream* os) {
    *os << '(' << value.x() << ", " << value.y() << ')';
}

// Size comes first, then the top left corner: QRect(10, 20, 300, 40) prints as 300x40 at (10, 20).
void PrintTo(const QRect& value, std::ostream* os) {
    *os << value.width() << 'x' << value.height() << " at (" << value.x() << ", " << value.y() << ')';
}

// Alpha leads, so opaque red prints as #ffff0000.
void PrintTo(const QColor& value, std::ostream* os) {
    *os << value.name(QColor::HexArgb).toStdString();
}
