#pragma once

#include <QColor>
#include <QString>

namespace velmora {

// A colour from "#RRGGBB" or "#RRGGBBAA" (the "#" and surrounding white space optional). Never fails:
// text that does not parse gives black (transparent black for eight characters).
QColor colorFromHex(const QString& hex);

} // namespace velmora
