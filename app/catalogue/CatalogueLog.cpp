#include "app/catalogue/CatalogueLog.h"

#include "app/core/DefaultLoggerService.h"
#include "app/core/DeviceService.h"

namespace velmora::cataloguelog {

void internalError(const void* caller, const char* callerType, int line, const QString& function,
                   const QString& error) {
    // The caller by its type name: the object may be gone by the time the line is written.
    Q_UNUSED(caller);
    DefaultLoggerService::shared().log(
        LogStatus::internalError, FileReportType::onlyLog,
        {LogItem::typeNamed(QString::fromLatin1(callerType)), line, function, LogItem::described(error)});
}

void deviceLog(const QString& info, const QString& location, Level level) {
    DeviceService::log(info, location, level == Level::error ? OSLogType::error : OSLogType::debug);
}

} // namespace velmora::cataloguelog
