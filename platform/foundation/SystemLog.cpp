/*
 * Maps levels to syslog priorities and writes each message as UTF-8, opening the log on the first
 * write.
 */
#include "platform/foundation/SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace velmora::platform {

int SystemLog::priority(Level level) {
    switch (level) {
    case Level::info:
        return LOG_INFO;
    case Level::debug:
        return LOG_DEBUG;
    case Level::error:
        return LOG_ERR;
    case Level::fault:
        return LOG_CRIT;
    case Level::defaultLevel:
        break;
    }
    // Reached by defaultLevel, which leaves the switch through its break.
    return LOG_NOTICE;
}

void SystemLog::write(Level level, const QString& message) {
    // Threads that write first at the same moment wait here until the one openlog call has
    // finished.
    static std::once_flag opened;
    // The program's own name as identifier, with the process id.
    std::call_once(opened, [] { openlog(nullptr, LOG_PID | LOG_NDELAY, LOG_USER); });
    syslog(priority(level), "%s", message.toUtf8().constData());
}

} // namespace velmora::platform
