#pragma once

#include "app/core/logging/LogItem.h"
#include "app/core/logging/LogStatus.h"

#include <QDateTime>

namespace velmora {

// A record as one logger accepted it: when, what kind, and the caller's items.
struct LogEntry {
    QDateTime date;
    LogStatus event = LogStatus::internalReport;
    LogPayload payload;

    // The message part of a log line: two tabs, a blank, the status's raw text, then a blank and the
    // text of every present item. Control characters inside items are escaped, so that no text from
    // outside can start a line of its own or hide one.
    QString description() const;
};

// The text with every control character written as an escape (\n, \r, \t, \u{1B}, ...).
QString escapeControlCharacters(const QString& text);

} // namespace velmora
