/*
 * Holds a bundle's identifier and information values, and fills the main bundle from the build's
 * constants.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/BuildInfo.h"

namespace velmora::platform {

Bundle::Bundle(QVariantMap info, QString identifier)
    : info_(std::move(info)), identifier_(std::move(identifier)) {}

const Bundle& Bundle::main() {
    // Built on the first call, once even when several threads ask together, and kept until the
    // program exits, so callers may hold on to the reference.
    static const Bundle bundle(
        QVariantMap{
            {QStringLiteral("CFBundleDisplayName"), QString::fromUtf8(buildinfo::displayName)},
            {QStringLiteral("CFBundleName"), QString::fromUtf8(buildinfo::displayName)},
            {QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(buildinfo::shortVersion)},
            {QStringLiteral("CFBundleVersion"), QString::fromUtf8(buildinfo::buildNumber)},
        },
        QStringLiteral("com.velmoracamera"));
    return bundle;
}

} // namespace velmora::platform
