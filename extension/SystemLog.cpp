#include "extension/SystemLog.h"

#include <QLoggingCategory>
#include <syslog.h>

Q_LOGGING_CATEGORY(lcExtension, "velmora.extension")

namespace velmora::extension {

void systemLog(LogLevel level, const QString& message) {
    const QByteArray text = message.toUtf8();
    syslog(level == LogLevel::Error ? LOG_ERR : LOG_NOTICE, "%s", text.constData());
    if (level == LogLevel::Error)
        qCWarning(lcExtension).noquote() << message;
    else
        qCInfo(lcExtension).noquote() << message;
}

} // namespace velmora::extension
