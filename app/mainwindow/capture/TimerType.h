#pragma once

#include <optional>

namespace velmora {

// The capture bar's delay before a photo or a recording, in seconds.
enum class TimerType { off = 0, s3 = 3, s10 = 10 };

inline std::optional<TimerType> timerTypeFromRawValue(int seconds) {
    switch (seconds) {
    case 0:
        return TimerType::off;
    case 3:
        return TimerType::s3;
    case 10:
        return TimerType::s10;
    default:
        return std::nullopt;
    }
}

inline int rawValue(TimerType type) {
    return static_cast<int>(type);
}

} // namespace velmora
