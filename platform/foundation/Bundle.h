#pragma once

#include <QString>
#include <QVariantMap>

namespace velmora::platform {

// A program's bundle information: its identifier and its information dictionary ("CFBundleDisplayName",
// "CFBundleShortVersionString", "CFBundleVersion"). The main bundle's values come from the build.
class Bundle {
public:
    explicit Bundle(QVariantMap info, QString identifier = {});
    static const Bundle& main();

    const QString& bundleIdentifier() const { return identifier_; }
    // The value for a key of the information dictionary; invalid when missing.
    QVariant objectForInfoDictionaryKey(const QString& key) const { return info_.value(key); }
    const QVariantMap& infoDictionary() const { return info_; }

private:
    QVariantMap info_;
    QString identifier_;
};

} // namespace velmora::platform
