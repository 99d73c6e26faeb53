#pragma once

#include "platform/foundation/Bundle.h"

#include <QString>

namespace velmora {

// Texts of a bundle's information dictionary; each is empty when its value is missing or not text.

// The short version, followed by " (build)" when the build number differs from it: "1.4 (27)" or "1.4".
QString appVersionWithBuild(const platform::Bundle& bundle = platform::Bundle::main());
QString appDisplayName(const platform::Bundle& bundle = platform::Bundle::main());
QString appShortVersion(const platform::Bundle& bundle = platform::Bundle::main());

} // namespace velmora
