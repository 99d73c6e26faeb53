#pragma once

#include <QString>

namespace velmora::cataloguelog {

// The one place where the catalogue hands its lines to the logging pipeline.
enum class Level { debug, error };

// An internal error to the log file only: caller, source line, operation name, the error's text.
void internalError(const void* caller, const char* callerType, int line, const QString& function,
                   const QString& error);
// The application-wide report call (debug text, system log, report entry).
void deviceLog(const QString& info, const QString& location, Level level);

} // namespace velmora::cataloguelog
