#pragma once

#include <QFont>
#include <QString>

namespace velmora::appfonts {

// The faces the views ask for by name: "Teodor-Light", "TTHoves-Regular", "TTHoves-Medium". They are the
// application's own resources, registered once; calling again does nothing. Registered, the names also
// work as font families in QML. Needs the GUI application object.
void registerFonts();

// The named face at a size in view units (pixels). An unknown name, or a face that failed to load, gives
// the application's default face at that size, so text still shows.
QFont font(const QString& name, qreal size);

} // namespace velmora::appfonts
