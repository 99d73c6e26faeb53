#pragma once

#include <QString>
#include <optional>

namespace velmora {

// Requests of the status menu and the main menu that the main window carries out. It travels as the object
// of "handleTopMenuSelection" (the value itself, not its text).
enum class TopMenuItem {
    clearCache = 0,
    installExtension = 1,
    uninstallExtension = 2,
    reloadWebView = 3,
    turnEffectOff = 4,
    turnEffectOn = 5,
};

// Its coded form is the case name.
QString rawText(TopMenuItem item);
std::optional<TopMenuItem> topMenuItemFromRawText(const QString& text);

} // namespace velmora
