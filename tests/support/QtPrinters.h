#pragma once

// Qt values in test failure messages as people read them: texts as texts, sizes and rectangles as numbers,
// instead of the bytes of their storage that the test library prints for a type it does not know. The build
// puts this header in front of every test source, so it names the types only: a source that brings in
// GLib before Qt keeps its own order of includes.

#include <iosfwd>

class QByteArray;
class QColor;
class QPoint;
class QRect;
class QSize;
class QString;
class QUrl;

// Found by argument-dependent lookup: Qt's types live in the global namespace.
void PrintTo(const QString& value, std::ostream* os);
void PrintTo(const QByteArray& value, std::ostream* os);
void PrintTo(const QUrl& value, std::ostream* os);
void PrintTo(const QSize& value, std::ostream* os);
void PrintTo(const QPoint& value, std::ostream* os);
void PrintTo(const QRect& value, std::ostream* os);
void PrintTo(const QColor& value, std::ostream* os);
