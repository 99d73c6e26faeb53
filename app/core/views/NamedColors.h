#pragma once

#include <QColor>
#include <QString>

namespace velmora {

// The application's named colours. A name that is not in the set gives the standard orange, so a missing
// colour shows instead of vanishing.
QColor namedColor(const QString& name);

} // namespace velmora
