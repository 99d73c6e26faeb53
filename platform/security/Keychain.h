#pragma once

#include <QString>
#include <optional>

namespace velmora::platform {

// Generic-password items of one service in the system's secret store (the Secret Service through
// QtKeychain). Never falls back to a plain-text file: without a secret store, writes fail and reads
// find nothing. Calls block until the store has answered (bounded by a timeout) and may come from any
// thread; the store is driven from a serial queue of its own.
class Keychain {
public:
    explicit Keychain(QString service);

    const QString& service() const { return service_; }

    // The text under the key; nothing when there is no such item or it cannot be read.
    std::optional<QString> read(const QString& key, QString* error = nullptr) const;
    // Stores the text under the key, replacing an earlier item.
    bool write(const QString& key, const QString& value, QString* error = nullptr);
    bool remove(const QString& key, QString* error = nullptr);

private:
    QString service_;
};

} // namespace velmora::platform
