#pragma once

#include "platform/foundation/ContractNames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>

class QSettings;

namespace velmora::platform {

// Typed user defaults on an INI file. Every value keeps its type across a reload (a plain INI file gives
// text back for numbers and bools), so what is read is exactly what was stored:
// bool, qint64, double, QString, QByteArray, QDateTime, QStringList, QVariantList and QVariantMap (of these
// types). Safe to use from any thread. Writes reach the file at once, so another process that opens the same
// suite afterwards reads them.
class UserDefaults {
public:
    // The application's standard defaults: Folders::config()/<program>.conf.
    static UserDefaults& standard();
    // A named suite shared between programs: Folders::config()/<name>.conf. A new object on every call;
    // null when the suite cannot be opened (its file can be neither read nor created).
    static std::unique_ptr<UserDefaults> suite(const QString& name);
    // The name of the app-group suite that the application and the extension share.
    static QString appGroupSuiteName() { return QString::fromLatin1(contract::sharedSettings::suiteName); }

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const;
    bool isUsable() const;
    // Why the file found when this was made could not be used (it was set aside, and this starts empty);
    // empty when it was fine or absent. Where the damaged file went; empty when it could not be moved.
    QString damage() const { return damage_; }
    QString asideCopy() const { return asideCopy_; }
    // A settings file beyond this is not read.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    // Invalid QVariant when there is no object under the key.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const { return object(key).isValid(); }

    bool boolForKey(const QString& key) const;       // false when absent or not a bool/number
    qint64 integerForKey(const QString& key) const;  // 0 when absent
    double doubleForKey(const QString& key) const;   // 0 when absent
    QString stringForKey(const QString& key) const;  // null QString when absent or not text
    QByteArray dataForKey(const QString& key) const; // null when absent or not data
    QStringList stringArrayForKey(const QString& key) const;

    void set(const QString& key, const QVariant& value); // an invalid value removes the key
    void removeObject(const QString& key);
    // Removes every key of this domain (the file stays, empty).
    void removeAll();
    QStringList allKeys() const;
    void synchronize();

private:
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QString damage_;
    QString asideCopy_;
};

} // namespace velmora::platform
