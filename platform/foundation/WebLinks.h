#pragma once

#include "platform/foundation/AppConfig.h"

#include <QString>

namespace velmora::platform {

namespace config {
// The root of the maker's web site, on which its fixed pages ("/pages/privacy-policy") are built.
inline const QString linksWebBase = QStringLiteral("links/webBase");
} // namespace config

// The address of one of the maker's web pages: the setting `key` when it holds a full address; else
// `fixedPath` (or the path the setting holds) on the web base (`links/webBase`). Empty when neither
// gives an address.
QString webLink(const AppConfig& settings, const QString& key, const QString& fixedPath);

} // namespace velmora::platform
