/*
 * Reads two stored values and accepts each only in its exact type, because QVariant would
 * otherwise convert, for instance, a number to text.
 */
#include "app/core/rest/DefaultsReaders.h"

namespace velmora {

std::optional<QString> versionAndBuild(const platform::UserDefaults& defaults) {
    const QVariant value = defaults.object(QStringLiteral("versionAndBuild"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QDateTime> accessTokenExpireDate(const platform::UserDefaults& defaults) {
    const QVariant value = defaults.object(QStringLiteral("accessTokenExpireDate"));
    // A stored date that is null or invalid also counts as absent.
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

} // namespace velmora
