/*
 * Looks colours up by exact, case-sensitive name in a table built once, on the first call.
 */
#include "app/core/views/NamedColors.h"

#include <QHash>

namespace velmora {

QColor namedColor(const QString& name) {
    // The fourth number is alpha: 102 of 255 is 40 percent and 153 is 60; entries without it are
    // opaque.
    static const QHash<QString, QColor> colors{
        {"GreyscaleWhite", QColor(0xFF, 0xFF, 0xFF)}, {"GreyscaleBlack", QColor(0x12, 0x12, 0x14)},
        {"GreyscaleGrey", QColor(0x8A, 0x8A, 0x8F)},  {"ColorGreen", QColor(0x2E, 0xB8, 0x5C)},
        {"ColorRed", QColor(0xE5, 0x3A, 0x3A)},       {"TransparentBlack40", QColor(0, 0, 0, 102)},
        {"LemonYellow", QColor(0xF2, 0xF5, 0x4E)},    {"TransparentWhite60", QColor(0xFF, 0xFF, 0xFF, 153)},
    };
    return colors.value(name, QColor(0xFF, 0x95, 0x00));
}

} // namespace velmora
