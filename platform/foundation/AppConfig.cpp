#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Log.h"

#include "platform/foundation/Folders.h"

#include <QSettings>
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

void AppConfig::reload() {
    QSettings file(filePath_, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : file.allKeys())
        values.insert(key, file.value(key).toString().trimmed());
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    reported_.clear();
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
    {
        std::lock_guard lock(mutex_);
        if (!reported_.contains(key)) {
            reported_.insert(key);
            first = true;
        }
    }
    if (first) {
        QString message =
            QStringLiteral("Setting \"%1\" is missing in %2; the feature that needs it stays off.")
                .arg(key, filePath_);
        if (auto r = reporter.load())
            r(message);
        else
            Log::console(message);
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
