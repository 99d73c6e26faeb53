#include "platform/foundation/AppConfig.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QtDebug>
#include <atomic>

namespace velmora::platform {

namespace {
std::atomic<AppConfig::Reporter> reporter{nullptr};
}

AppConfig& AppConfig::shared() {
    static AppConfig config(Folders::config() + QStringLiteral("/velmora.conf"));
    return config;
}

AppConfig::AppConfig(QString filePath) : filePath_(std::move(filePath)) {
    reload();
}

namespace {
// Why the settings file cannot be read, or nothing when it can (or is absent, which is a missing setting
// per key, not a broken file). Read like every other file of the start: a FIFO or a device in its place
// must not hold the start, nor a huge file be read whole.
QString unreadable(const QString& path) {
    if (QFileInfo(path).isDir())
        return QStringLiteral("it is a folder");
    const BoundedFileRead file = readBoundedFile(path, AppConfig::maxFileBytes);
    switch (file.outcome) {
    case BoundedFileRead::Outcome::absent:
        return {};
    case BoundedFileRead::Outcome::refused:
    case BoundedFileRead::Outcome::failed:
        return file.problem;
    case BoundedFileRead::Outcome::read:
        break;
    }
    const QByteArray& bytes = file.bytes;
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("it is empty");
    // A settings file is text; anything else is damage the INI reader would half-read without a word.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(bytes));
    if (utf8.hasError() || bytes.contains('\0'))
        return QStringLiteral("it is not text");
    return {};
}
} // namespace

void AppConfig::reload() {
    QString problem = unreadable(filePath_);
    const bool exists = QFileInfo::exists(filePath_);
    QVariantMap values;
    if (problem.isEmpty()) {
        QSettings file(filePath_, QSettings::IniFormat);
        for (const QString& key : file.allKeys())
            values.insert(key, file.value(key).toString().trimmed());
        if (file.status() != QSettings::NoError)
            problem = QStringLiteral("it is not in the INI format");
    }
    if (!problem.isEmpty())
        values.clear();
    {
        std::lock_guard lock(mutex_);
        values_ = std::move(values);
        reported_.clear();
        readError_ = problem;
        exists_ = exists;
    }
    if (!problem.isEmpty())
        report(QStringLiteral("The settings file %1 could not be read: %2.").arg(filePath_, problem));
}

QString AppConfig::readError() const {
    std::lock_guard lock(mutex_);
    return readError_;
}

bool AppConfig::fileExists() const {
    std::lock_guard lock(mutex_);
    return exists_;
}

void AppConfig::report(const QString& message) {
    if (auto r = reporter.load())
        r(message);
    else
        Log::console(message);
}

bool AppConfig::has(const QString& key) const {
    std::lock_guard lock(mutex_);
    return !values_.value(key).toString().isEmpty();
}

QString AppConfig::string(const QString& key, const QString& fallback) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->toString();
}

bool AppConfig::boolean(const QString& key, bool fallback) const {
    QString v = string(key).toLower();
    if (v == "true" || v == "1" || v == "yes" || v == "on")
        return true;
    if (v == "false" || v == "0" || v == "no" || v == "off")
        return false;
    return fallback;
}

int AppConfig::integer(const QString& key, int fallback) const {
    bool ok = false;
    int v = string(key).toInt(&ok);
    return ok ? v : fallback;
}

QString AppConfig::required(const QString& key) const {
    QString v = string(key);
    if (!v.isEmpty())
        return v;
    bool first = false;
    QString problem;
    {
        std::lock_guard lock(mutex_);
        if (!reported_.contains(key)) {
            reported_.insert(key);
            first = true;
        }
        problem = readError_;
    }
    if (first) {
        // A broken file is named as such: the setting may well be in it.
        report(problem.isEmpty()
                   ? QStringLiteral("Setting \"%1\" is missing in %2; the feature that needs it stays off.")
                         .arg(key, filePath_)
                   : QStringLiteral(
                         "Setting \"%1\" is unavailable: the settings file %2 could not be read (%3); "
                         "the feature that needs it stays off.")
                         .arg(key, filePath_, problem));
    }
    return {};
}

void AppConfig::setReporter(Reporter r) {
    reporter.store(r);
}

void AppConfig::setValue(const QString& key, const QString& value) {
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
}

} // namespace velmora::platform
