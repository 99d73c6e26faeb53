/*
 * Chooses the API server from the settings and builds the request addresses and default headers
 * for it.
 */
#include "app/core/rest/ApiEnvironment.h"

#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"

namespace velmora {

using platform::AppConfig;

// Read once, so a changed setting takes effect only after a restart. The range is checked before
// narrowing: 257 becomes 2, whereas quint8(257) would wrap to 1.
quint8 apiEnvironment() {
    static const quint8 value = [] {
        int v = AppConfig::shared().integer(platform::config::apiEnvironment, 2);
        return quint8(v == 0 || v == 1 ? v : 2);
    }();
    return value;
}

QUrl apiBase(int environment) {
    const QString& key = environment == 0   ? platform::config::apiBaseAlternate
                         : environment == 1 ? platform::config::apiBasePreproduction
                                            : platform::config::apiBaseProduction;
    return QUrl(AppConfig::shared().required(key));
}

namespace {
// RFC 3986 query characters that stay as they are; "&" is always encoded, "=" inside names.
const QByteArray keepInValue = "!$'()*+,;=:@/?";
const QByteArray keepInName = "!$'()*+,;:@/?";
} // namespace

QUrl makeApiURL(int environment, const QString& path, const QueryItems& queryItems) {
    // Only scheme, host, port and path of the base are used. A base without a port gives -1, which
    // leaves the port unset here too.
    QUrl base = apiBase(environment);
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    QString basePath = base.path().isEmpty() ? QStringLiteral("/v2/") : base.path();
    // The path is joined without a separator, so a configured base path must end in "/".
    // DecodedMode takes "%" literally, so callers pass the path unencoded.
    url.setPath(basePath + path, QUrl::DecodedMode);
    if (queryItems) {
        QStringList parts;
        // The name "a=b" with the value "x&y=z" becomes "a%3Db=x%26y=z", so the first "=" always
        // ends the name.
        for (const auto& [name, value] : *queryItems)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(name, keepInName)) + '=' +
                         QString::fromLatin1(QUrl::toPercentEncoding(value, keepInValue));
        url.setQuery(parts.join('&'), QUrl::StrictMode);
        if (parts.isEmpty())
            url.setQuery(QStringLiteral(""));
    }
    return url;
}

QUrl makeApiURL(const QString& path, const QueryItems& queryItems) {
    return makeApiURL(apiEnvironment(), path, queryItems);
}

// The access token is read at each call, so build the headers anew for each request instead of
// keeping them.
HeaderSet defaultApiHeaders() {
    return HeaderSet{
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("XAuthorization"),
         QStringLiteral("Bearer ") + UserSessionManager::shared().accessToken()},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("Connection"), QStringLiteral("keep-alive")},
        {QStringLiteral("Velmora-DeviceCamera"), QStringLiteral("true")},
    };
}

// Host and query play no part. The trailing slash does: "/v2/auth/token/" matches,
// "/v2/auth/token" does not.
bool isTokenRequest(const QUrl& url) {
    const QString path = url.path();
    return path.endsWith(QStringLiteral("/auth/token/")) ||
           path.endsWith(QStringLiteral("/auth/convert-token"));
}

} // namespace velmora
