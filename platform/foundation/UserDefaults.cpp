/*
 * Stores typed settings in an INI file, each value as a compact JSON object whose single member
 * names the type. Writes go from set through encode into QSettings; reads go through object and
 * decode, and the typed getters then convert or refuse what they get. Keys are percent-encoded on
 * the way in and decoded in allKeys. The constructor checks the file before the lasting QSettings
 * opens it, and sets a damaged one aside. Methods that read or change entries hold the mutex and
 * sync with the file, so they see what other processes wrote.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

namespace velmora::platform {

namespace {

// Values are stored as "<tag>:<payload>" so that their type survives the INI file.
QJsonValue toJson(const QVariant& v);

// Each branch returns an object with one tag: true becomes {"b":true} and 5 becomes {"i":"5"}.
// Lists and maps wrap their elements in the same way, recursively. A type without a branch of its
// own is saved as its text and reads back as a string.
QJsonValue toJson(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{"b", v.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Integers are written as decimal text, which keeps their digits independent of how JSON
        // numbers are read. The width is not kept: each comes back as a qint64.
        return QJsonObject{{"i", QString::number(v.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonObject{{"d", v.toDouble()}};
    case QMetaType::QByteArray:
        return QJsonObject{{"data", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        // Stored in UTC, so 10:00 at +02:00 reads back as 08:00 UTC, the same instant without its
        // original zone.
        return QJsonObject{{"date", v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QString& s : v.toStringList())
            a.append(QJsonObject{{"s", s}});
        return QJsonObject{{"list", a}};
    }
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& item : v.toList())
            a.append(toJson(item));
        return QJsonObject{{"list", a}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return QJsonObject{{"map", o}};
    }
    default:
        return QJsonObject{{"s", v.toString()}};
    }
}

// The counterpart of toJson. The user's own map keys sit one level down, under "map", so a key
// called "b" is not mistaken for a tag. An object without a known tag gives an invalid QVariant.
QVariant fromJson(const QJsonValue& j) {
    const QJsonObject o = j.toObject();
    if (o.contains("b"))
        return o.value("b").toBool();
    if (o.contains("i"))
        return QVariant::fromValue<qint64>(o.value("i").toString().toLongLong());
    if (o.contains("d"))
        return o.value("d").toDouble();
    if (o.contains("data"))
        return QByteArray::fromBase64(o.value("data").toString().toLatin1());
    if (o.contains("date"))
        return QDateTime::fromString(o.value("date").toString(), Qt::ISODateWithMs);
    if (o.contains("s"))
        return o.value("s").toString();
    if (o.contains("list")) {
        QVariantList list;
        bool allText = true;
        for (const QJsonValue& item : o.value("list").toArray()) {
            QVariant v = fromJson(item);
            allText = allText && v.typeId() == QMetaType::QString;
            list.append(v);
        }
        // A list made up of strings comes back as a QStringList, even if it was saved as a
        // QVariantList. An empty list stays a QVariantList, since nothing in it tells which it
        // was.
        if (allText && !list.isEmpty()) {
            QStringList sl;
            for (const QVariant& v : list)
                sl.append(v.toString());
            return sl;
        }
        return list;
    }
    if (o.contains("map")) {
        QVariantMap m;
        const QJsonObject mo = o.value("map").toObject();
        for (auto it = mo.begin(); it != mo.end(); ++it)
            m.insert(it.key(), fromJson(it.value()));
        return m;
    }
    return {};
}

QString encode(const QVariant& v) {
    return QString::fromUtf8(QJsonDocument(toJson(v).toObject()).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an invalid QVariant, so to readers a foreign entry looks
// like an absent one.
QVariant decode(const QVariant& stored) {
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return fromJson(doc.object());
}

// INI keys may not hold '/' or '\' unescaped without becoming groups: keep keys flat.
QString iniKey(const QString& key) {
    // For example "a/b" becomes "a%2Fb". The encoded form is plain ASCII, so Latin-1 loses
    // nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}
QString plainKey(const QString& ini) {
    return QUrl::fromPercentEncoding(ini.toLatin1());
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // The path is worked out once, on the first call: the application name has to be set before
    // that, and a later change has no effect.
    static UserDefaults defaults([] {
        QString program = QCoreApplication::applicationName();
        if (program.isEmpty())
            program = QStringLiteral("VelmoraCamera");
        return Folders::config() + QLatin1Char('/') + program + QStringLiteral(".conf");
    }());
    return defaults;
}

std::unique_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    // A slash would let the name lead out of the configuration folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    auto defaults = std::make_unique<UserDefaults>(Folders::config() + QLatin1Char('/') + name + ".conf");
    if (!defaults->isUsable())
        return nullptr;
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // Read by us first: QSettings would block on a FIFO and read a huge file whole.
    // A folder in its place makes the suite unusable (isUsable); it is not ours to move.
    const BoundedFileRead file =
        QFileInfo(filePath).isDir() ? BoundedFileRead{} : readBoundedFile(filePath, maxFileBytes);
    if (file.outcome == BoundedFileRead::Outcome::refused || file.outcome == BoundedFileRead::Outcome::failed)
        damage_ = file.problem;
    else if (file.outcome == BoundedFileRead::Outcome::read && !file.bytes.trimmed().isEmpty()) {
        QSettings probe(filePath, QSettings::IniFormat);
        bool readable = false;
        // One value that decodes is enough to keep the file. A file with text in it but no
        // decodable value counts as damaged, while a blank one was let through above as a fresh
        // start.
        for (const QString& key : probe.allKeys())
            readable = readable || decode(probe.value(key)).isValid();
        if (probe.status() == QSettings::FormatError)
            damage_ = QStringLiteral("not a settings file");
        else if (!readable)
            damage_ = QStringLiteral("no value in it can be read");
    }
    if (!damage_.isEmpty()) {
        // Kept aside for whoever wants to look, and started afresh: nothing of it can be trusted.
        asideCopy_ = filePath + QStringLiteral(".damaged-") +
                     QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // An empty asideCopy_ records that no copy was kept; the log line below then says
        // "nothing".
        if (!QFile::rename(filePath, asideCopy_))
            asideCopy_.clear();
        // After a successful rename the path is normally free. Otherwise whatever still stands
        // there is removed, so that the new QSettings does not load it.
        if (QFileInfo::exists(filePath) || isPresentButNotRegular(filePath))
            QFile::remove(filePath);
        Log::warning(
            "UserDefaults", "init(suiteName:)",
            {QStringLiteral("the settings file %1 is damaged (%2) and was set aside as %3")
                 .arg(filePath, damage_, asideCopy_.isEmpty() ? QStringLiteral("nothing") : asideCopy_)});
    }
    settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

UserDefaults::~UserDefaults() = default;

// Takes no lock: settings_ is assigned only in the constructor.
QString UserDefaults::filePath() const {
    return settings_->fileName();
}

bool UserDefaults::isUsable() const {
    std::lock_guard lock(mutex_);
    QFileInfo info(settings_->fileName());
    if (info.exists())
        return info.isFile() && info.isReadable() && settings_->status() == QSettings::NoError;
    // A file that does not exist yet is fine as long as it could be created: its folder must be
    // there and be writable.
    return QFileInfo(info.absolutePath()).isDir() && QFileInfo(info.absolutePath()).isWritable();
}

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(mutex_);
    // Picks up changes another process has made to the file since the last access.
    settings_->sync();
    QVariant stored = settings_->value(iniKey(key));
    if (!stored.isValid())
        return {};
    return decode(stored);
}

// Works on the decoded type, as the other typed getters do; object takes the lock for them.
// Integers of every width arrive as LongLong, so Int needs no case. Of strings, "True" and "12"
// give true, while "0" and "abc" give false because toLongLong yields 0. An absent key gives
// false.
bool UserDefaults::boolForKey(const QString& key) const {
    QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble() != 0;
    case QMetaType::QString:
        return v.toString().compare("true", Qt::CaseInsensitive) == 0 || v.toString().compare("yes") == 0 ||
               v.toString().toLongLong() != 0;
    default:
        return false;
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    QVariant v = object(key);
    // Strings are parsed, so "42" gives 42 and text that is not a number gives 0, the same as an
    // absent key.
    if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::LongLong ||
        v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString)
        return v.toLongLong();
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::LongLong ||
        v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString)
        return v.toDouble();
    return 0;
}

QString UserDefaults::stringForKey(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Numbers are returned as text, 5 as "5"; booleans, dates, data and collections give an empty
    // string.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toString();
    return {};
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    QVariant v = object(key);
    // An absent key, a value of another type and stored empty data all give an empty array.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const {
    QVariant v = object(key);
    // A mixed list such as "a" and 1 decodes to a QVariantList and so gives an empty result, not
    // its text elements.
    return v.typeId() == QMetaType::QStringList ? v.toStringList() : QStringList();
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    // An invalid QVariant means removal, which removeObject relies on. An empty string is a valid
    // value and is stored.
    if (!value.isValid())
        settings_->remove(iniKey(key));
    else
        settings_->setValue(iniKey(key), encode(value));
    // Written out before the lock is released, so other processes can read the change as soon as
    // set returns.
    settings_->sync();
}

void UserDefaults::removeObject(const QString& key) {
    set(key, QVariant());
}

void UserDefaults::removeAll() {
    std::lock_guard lock(mutex_);
    settings_->clear();
    settings_->sync();
}

QStringList UserDefaults::allKeys() const {
    std::lock_guard lock(mutex_);
    settings_->sync();
    QStringList keys;
    // Undoes iniKey, so callers get "a/b" back rather than "a%2Fb" and can pass the result
    // straight to object.
    for (const QString& k : settings_->allKeys())
        keys.append(plainKey(k));
    return keys;
}

void UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

} // namespace velmora::platform
