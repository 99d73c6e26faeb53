#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// Typed readers of two standard defaults keys; none when the key is absent or holds another type.

// "versionAndBuild": the version text the welcome window last saw.
std::optional<QString>
versionAndBuild(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
// "accessTokenExpireDate": when the stored access token expires.
std::optional<QDateTime>
accessTokenExpireDate(const platform::UserDefaults& defaults = platform::UserDefaults::standard());

} // namespace velmora
