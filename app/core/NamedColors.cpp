/*
 * Looks up colours by exact, case-sensitive name and returns a vivid orange for names not in the
 * table.
 */
#include "app/core/NamedColors.h"

#include <QHash>

namespace velmora {

QColor namedColor(const QString& name) {
    static const QHash<QString, QColor> colors{
        {"GreyscaleWhite", QColor(0xFF, 0xFF, 0xFF)},
        {"GreyscaleBlack", QColor(0x12, 0x12, 0x14)},
    };
    return colors.value(name, QColor(0xFF, 0x95, 0x00));
}

} // namespace velmora
