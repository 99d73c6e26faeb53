#pragma once

#include <QString>

namespace velmora::platform {

// The system log (syslog(3)), in place of the unified log's default object.
class SystemLog {
public:
    // The unified log's types; each maps to one syslog priority.
    enum class Level { defaultLevel, info, debug, error, fault };

    // Writes one record. The message is always an argument of a fixed "%s" format, so text from
    // outside can never act as a format.
    static void write(Level level, const QString& message);
    static int priority(Level level);
};

} // namespace velmora::platform
