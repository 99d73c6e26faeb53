/*
 * Builds a full web address from a setting alone when it has a scheme and host, and otherwise from
 * a path joined to the web base.
 */
#include "platform/foundation/WebLinks.h"

#include <QUrl>

namespace velmora::platform {

namespace {
bool isFullAddress(const QUrl& url) {
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}
} // namespace

QString webLink(const AppConfig& settings, const QString& key, const QString& fixedPath) {
    const QString value = settings.string(key).trimmed();
    const QUrl own(value, QUrl::StrictMode);
    if (isFullAddress(own))
        return own.toString();
    const QUrl base(settings.string(config::linksWebBase).trimmed(), QUrl::StrictMode);
    if (!isFullAddress(base))
        return {};
    const QUrl path(value.isEmpty() ? fixedPath : value, QUrl::StrictMode);
    if (!path.isValid() || !path.isRelative())
        return {};
    // A path with a leading slash replaces the base's whole path; one without it replaces only
    // what follows the base's last slash.
    return base.resolved(path).toString();
}

} // namespace velmora::platform
