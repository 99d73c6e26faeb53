#pragma once

#include <QString>

namespace velmora::extension {

// The extension's system log (syslog), mirrored to the Qt log so tests and consoles see it too.
enum class LogLevel { Default, Error };
void systemLog(LogLevel level, const QString& message);

} // namespace velmora::extension
