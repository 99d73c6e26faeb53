#pragma once

#include <QString>
#include <QStringList>

namespace velmora::restlog {

// The one place where the networking and session code hands its lines to the logging pipeline, so the
// pipeline can change under it. Every line passes the secret redactor first.
enum class Status { internalError, internalReport, internalWarning };
enum class Level { debug, info, fault };

// A log record: caller, source line, function in its signature form, message items.
void log(Status status, const QString& caller, int line, const QString& function, const QStringList& items);
// The device service's application-wide log call.
void deviceLog(const QString& info, const QString& location, Level level);
// A line for standard output.
void out(const QStringList& items);

} // namespace velmora::restlog
