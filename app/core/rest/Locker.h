#pragma once

#include "platform/security/Keychain.h"

#include <QString>
#include <optional>

namespace velmora {

// The sign-in identity in the system's secret store: login type, provider token, name and e-mail. The
// session keeps its API token pair here as well, so that no token lies in a settings file.
class Locker {
public:
    static Locker& shared();
    explicit Locker(const QString& service);

    platform::Keychain& keychain() { return keychain_; }

    // Callers ignore a failed write; it leaves the earlier item in place.
    bool set(const QString& key, const QString& value);
    std::optional<QString> get(const QString& key) const;
    bool remove(const QString& key);

private:
    platform::Keychain keychain_;
};

} // namespace velmora
