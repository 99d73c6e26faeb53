#pragma once

#include "app/core/logging/BaseLogger.h"

#include <cstdio>

namespace velmora {

// Console output is off in the shipped build; a developer build may define VELMORA_CONSOLE_OUTPUT.
#ifdef VELMORA_CONSOLE_OUTPUT
inline constexpr bool consoleOutputSuppressed = false;
#else
inline constexpr bool consoleOutputSuppressed = true;
#endif

// Prints each accepted line to standard output in quoted form, unless one of its two switches is off.
class ConsoleLogger : public BaseLogger {
public:
    explicit ConsoleLogger(bool outputSuppressed = consoleOutputSuppressed, std::FILE* out = stdout)
        : outputSuppressed_(outputSuppressed), out_(out) {}

    // A silenced console logger neither formats nor queues lines it would never print.
    void log(LogStatus status, FileReportType reportType, const LogPayload& payload) override {
        if (outputSuppressed_ || !shouldPrintToConsole_)
            return;
        BaseLogger::log(status, reportType, payload);
    }
    void write(LogStatus status, FileReportType reportType, const QString& line) override;

    bool shouldPrintToConsole() const { return shouldPrintToConsole_; }
    void setShouldPrintToConsole(bool value) { shouldPrintToConsole_ = value; }

    // The text in double quotes with tab, line feed, carriage return, double quote and backslash (and
    // any other control character) written as escapes.
    static QString quoted(const QString& text);

private:
    std::atomic<bool> shouldPrintToConsole_{true};
    const bool outputSuppressed_;
    std::FILE* const out_;
};

} // namespace velmora
