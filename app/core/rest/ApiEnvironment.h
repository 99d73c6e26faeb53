#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace velmora {

// Header name to value; only text values go on the wire.
using HeaderSet = QVariantMap;
using QueryItem = std::pair<QString, QString>;
using QueryItems = std::optional<QList<QueryItem>>;

// 0 alternate, 1 pre-production, anything else production. Read once from the settings, then fixed.
quint8 apiEnvironment();

// The base address of an environment from the settings: scheme, host and port as configured, path "/v2/".
QUrl apiBase(int environment);

// The base of the current environment followed directly by `path` (no separator added), with the
// query items in their order. An empty list still gives a URL ending in "?".
QUrl makeApiURL(const QString& path, const QueryItems& queryItems = std::nullopt);
QUrl makeApiURL(int environment, const QString& path, const QueryItems& queryItems);

// The five standard headers; "XAuthorization" carries the session's access token as it is right now.
HeaderSet defaultApiHeaders();

// Requests that obtain tokens: a 401 on them is a plain failure, never the start of another refresh.
bool isTokenRequest(const QUrl& url);

} // namespace velmora
