/*
 * Passes log lines from the networking code on to the logging service, the device log or standard
 * output, after redacting their message text. Its own status and level types are translated here,
 * so callers do not depend on those of the pipeline.
 */
#include "app/core/RestLog.h"

#include "app/core/DefaultLoggerService.h"
#include "app/core/DeviceService.h"
#include "app/core/SecretRedactor.h"

#include <cstdio>

namespace velmora::restlog {

void log(Status status, const QString& caller, int line, const QString& function, const QStringList& items) {
    LogPayload payload{LogItem::typeNamed(caller), line, function};
    // Each item is redacted on its own, whereas out redacts the joined line. Caller and function
    // are passed on as given, so variable data belongs in the items.
    for (const QString& item : items)
        payload << LogItem(SecretRedactor::redact(item));
    // A status not tested here becomes a report, so a new one needs its own case.
    const LogStatus logStatus = status == Status::internalError     ? LogStatus::internalError
                                : status == Status::internalWarning ? LogStatus::internalWarning
                                                                    : LogStatus::internalReport;
    DefaultLoggerService::shared().log(logStatus, FileReportType::onlyLog, payload);
}

void deviceLog(const QString& info, const QString& location, Level level) {
    const OSLogType type = level == Level::fault  ? OSLogType::fault
                           : level == Level::info ? OSLogType::info
                                                  : OSLogType::debug;
    DeviceService::log(SecretRedactor::redact(info), location, type);
}

void out(const QStringList& items) {
    QByteArray line = SecretRedactor::redact(items.join(' ')).toUtf8() + '\n';
    // Writing by length keeps percent signs and zero bytes as plain data, and the flush makes the
    // line appear at once even when output is buffered.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace velmora::restlog
