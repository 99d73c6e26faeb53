/*
 * Holds the conversions to log text that are too long for the header: floating-point numbers,
 * QObject descriptions and shortened type names.
 */
#include "app/core/logging/LogItem.h"

#include <QDebug>
#include <charconv>
#include <cmath>

namespace velmora {

LogItem::LogItem(double value) : kind_(Kind::floating) {
    // Shortest text that reads back as the same value, and always with a digit after the point.
    char buf[64];
    // to_chars writes no terminating zero, so the length comes from result.ptr. 3.0 yields "3" and
    // gets ".0"; 0.5 and exponent forms stay as they are, and so do infinity and NaN.
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view digits(buf, static_cast<std::size_t>(result.ptr - buf));
    text_ = QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
    if (std::isfinite(value) && digits.find_first_of(".e") == std::string_view::npos)
        text_ += QStringLiteral(".0");
}

// A null object leaves the defaults in place, so the item counts as absent.
LogItem::LogItem(const QObject* object) {
    if (!object)
        return;
    kind_ = Kind::described;
    QDebug(&text_).nospace().noquote() << object;
}

QString LogItem::unqualified(std::string_view name) {
    // Template arguments go first: in "a::Box<b::Item>" the last "::" would otherwise be the one
    // inside the brackets, giving "Item>" instead of "Box".
    name = name.substr(0, name.find('<'));
    auto colons = name.rfind("::");
    if (colons != std::string_view::npos)
        name = name.substr(colons + 2);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace velmora
