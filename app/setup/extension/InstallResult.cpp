/*
 * Translates outcome kinds to text and back through one shared table, so both directions agree.
 */
#include "app/setup/extension/InstallResult.h"

#include <array>
#include <utility>

namespace velmora {

namespace {
// A new case needs its pair here and a larger array size; without the pair, rawValue gives a null
// string for it.
constexpr std::array<std::pair<InstallResult, const char*>, 6> names{{
    {InstallResult::info, "info"},
    {InstallResult::failed, "failed"},
    {InstallResult::completed, "completed"},
    {InstallResult::willCompleteAfterReboot, "willCompleteAfterReboot"},
    {InstallResult::replace, "replace"},
    {InstallResult::foundProperties, "foundProperties"},
}};
} // namespace

QString rawValue(InstallResult result) {
    for (const auto& [value, name] : names)
        if (value == result)
            return QString::fromLatin1(name);
    return {};
}

std::optional<InstallResult> installResultFromText(const QString& text) {
    for (const auto& [value, name] : names)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

// Lowering the tail flattens inner capitals; an empty raw value stays empty.
QString capitalizedRawValue(InstallResult result) {
    const QString raw = rawValue(result);
    return raw.left(1).toUpper() + raw.mid(1).toLower();
}

} // namespace velmora
