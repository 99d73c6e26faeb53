/*
 * Writes each message to the platform's system log first and then to the "velmora.extension" Qt
 * category.
 */
#include "extension/SystemLog.h"

#include "platform/foundation/SystemLog.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExtension, "velmora.extension")

namespace velmora::extension {

void systemLog(LogLevel level, const QString& message) {
    using platform::SystemLog;
    SystemLog::write(level == LogLevel::Error ? SystemLog::Level::error : SystemLog::Level::defaultLevel,
                     message);
    // The Qt side shows errors as warnings and the rest as info; noquote() keeps QString's
    // quotation marks out.
    if (level == LogLevel::Error)
        qCWarning(lcExtension).noquote() << message;
    else
        qCInfo(lcExtension).noquote() << message;
}

} // namespace velmora::extension
