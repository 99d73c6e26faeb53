/*
 * Translates menu requests to and from their text through one table, searched from the start in
 * both directions, so the two functions cannot disagree.
 */
#include "app/core/rest/TopMenuItem.h"

#include <array>
#include <utility>

namespace velmora {

namespace {
// The size must match the entries: unfilled places would hold clearCache with a null name, and
// empty text would then read as clearCache.
constexpr std::array<std::pair<TopMenuItem, const char*>, 6> names{{
    {TopMenuItem::clearCache, "clearCache"},
    {TopMenuItem::installExtension, "installExtension"},
    {TopMenuItem::uninstallExtension, "uninstallExtension"},
    {TopMenuItem::reloadWebView, "reloadWebView"},
    {TopMenuItem::turnEffectOff, "turnEffectOff"},
    {TopMenuItem::turnEffectOn, "turnEffectOn"},
}};
} // namespace

QString rawText(TopMenuItem item) {
    for (const auto& [value, name] : names)
        if (value == item)
            return QString::fromLatin1(name);
    // A value outside the table gives a null string.
    return {};
}

std::optional<TopMenuItem> topMenuItemFromRawText(const QString& text) {
    // The match is exact and case-sensitive: "turnEffectOn" is found, "TurnEffectOn" gives
    // nothing.
    for (const auto& [value, name] : names)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

} // namespace velmora
