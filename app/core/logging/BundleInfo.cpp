/*
 * Reads texts from a bundle's information dictionary through one helper that lets only string
 * values pass, and joins version and build into a label.
 */
#include "app/core/logging/BundleInfo.h"

namespace velmora {

namespace {
QString text(const platform::Bundle& bundle, const char* key, bool* ok = nullptr) {
    const QVariant value = bundle.objectForInfoDictionaryKey(QString::fromLatin1(key));
    // The stored type itself is tested, without conversion: a build kept as the number 27 counts
    // as missing.
    const bool isText = value.typeId() == QMetaType::QString;
    if (ok)
        *ok = isText;
    return isText ? value.toString() : QString();
}
} // namespace

QString appVersionWithBuild(const platform::Bundle& bundle) {
    bool hasVersion = false;
    bool hasBuild = false;
    const QString version = text(bundle, "CFBundleShortVersionString", &hasVersion);
    const QString build = text(bundle, "CFBundleVersion", &hasBuild);
    // The flags tell a missing value from an empty text, and one missing value empties the whole
    // label.
    if (!hasVersion || !hasBuild)
        return {};
    if (version == build)
        return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString appDisplayName(const platform::Bundle& bundle) {
    return text(bundle, "CFBundleDisplayName");
}

QString appShortVersion(const platform::Bundle& bundle) {
    return text(bundle, "CFBundleShortVersionString");
}

} // namespace velmora
