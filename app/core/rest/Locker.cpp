/*
 * Keeps text items under string keys in the platform keychain, grouped by one service name; each
 * call goes straight to the keychain and no copy is held here.
 */
#include "app/core/rest/Locker.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace velmora {

Locker& Locker::shared() {
    // Without a bundle identifier a fixed service name is used, so items written earlier are found
    // again.
    static Locker locker([] {
        QString id = platform::Bundle::main().bundleIdentifier();
        return id.isEmpty() ? QStringLiteral("com.velmoracamera") : id;
    }());
    return locker;
}

Locker::Locker(const QString& service) : keychain_(service) {}

bool Locker::set(const QString& key, const QString& value) {
    QString error;
    bool ok = keychain_.write(key, value, &error);
    if (!ok)
        Log::error(QStringLiteral("Locker"), QStringLiteral("set(_:key:)"),
                   {QStringLiteral("🔐 keychain write failed for"), key, error});
    return ok;
}

std::optional<QString> Locker::get(const QString& key) const {
    return keychain_.read(key);
}

bool Locker::remove(const QString& key) {
    return keychain_.remove(key);
}

} // namespace velmora
