/*
 * Turns log calls into text with secrets redacted and sends it on its way. Structured records go
 * through write to the record sink if one is set, otherwise to the system log as one line; out,
 * console and system take plain text. The sink and the echo switch are shared by the whole process
 * and may be changed from any thread.
 */
#include "platform/foundation/Log.h"

#include "platform/foundation/SecretRedaction.h"

#include <QDebug>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(lcSystemLog, "velmora.systemlog")

namespace velmora {

namespace {

std::atomic<bool> systemLogEcho{false};

struct SinkSlot {
    std::mutex mutex;
    Log::RecordSink sink;
};

// Never destroyed, like the redactor: records are still written while the process ends.
SinkSlot& sinkSlot() {
    static SinkSlot* slot = new SinkSlot;
    return *slot;
}

QString statusText(Log::Status status) {
    switch (status) {
    case Log::Status::internalError:
        return QStringLiteral("internalError");
    case Log::Status::internalWarning:
        return QStringLiteral("internalWarning");
    case Log::Status::internalReport:
        break;
    }
    return QStringLiteral("internalReport");
}

} // namespace

Log::Caller::Caller(const QObject* object) {
    // No object: an absent caller, as empty text.
    text = QLatin1String("");
    // QDebug writes the object's own description into the text, without added quotes or spaces.
    if (object)
        QDebug(&text).nospace().noquote() << object;
}

QString Log::redact(const QString& text) {
    return platform::SecretRedaction::redact(text);
}

// "platform/foundation/Log.cpp" gives "Log". Without a slash the search yields -1, so the cut
// starts at 0; without a dot, left(-1) keeps the whole name.
QString Log::typeOfFile(const char* file) {
    QString name = QString::fromUtf8(file);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return name.left(name.indexOf(QLatin1Char('.')));
}

void Log::write(Status status, const Caller& caller, const QString& function, const QStringList& items,
                Place place) {
    Record record;
    record.status = status;
    // Null and empty differ here: a null text falls back to the source file's name, while the
    // empty text of a null object stays empty.
    record.caller = caller.text.isNull() ? typeOfFile(place.file) : redact(caller.text);
    record.line = place.line;
    record.function = function;
    for (const QString& item : items)
        record.items << redact(item);

    RecordSink sink;
    {
        // The sink is copied under the lock and called outside it, so a sink that logs or replaces
        // itself does not deadlock.
        SinkSlot& slot = sinkSlot();
        std::lock_guard lock(slot.mutex);
        sink = slot.sink;
    }
    if (sink) {
        sink(record);
        return;
    }
    QStringList parts{statusText(status), record.caller, QString::number(record.line), record.function};
    parts << record.items;
    platform::SystemLog::write(status == Status::internalError ? Level::error : Level::defaultLevel,
                               parts.join(QLatin1Char(' ')));
}

void Log::out(const QStringList& items) {
    // Redacted after joining, so a pattern that spans several items is seen whole.
    const QByteArray line = redact(items.join(QLatin1Char(' '))).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Flushed per line, since stdout is buffered in blocks when it is not a terminal.
    std::fflush(stdout);
}

void Log::console(const QString& text) {
    qWarning().noquote() << redact(text);
}

void Log::system(Level level, const QString& text) {
    const QString line = redact(text);
    platform::SystemLog::write(level, line);
    // The echo comes in addition to the system log and repeats the line already redacted.
    if (!systemLogEcho.load())
        return;
    if (level == Level::error || level == Level::fault)
        qCWarning(lcSystemLog).noquote() << line;
    else
        qCInfo(lcSystemLog).noquote() << line;
}

void Log::setSystemLogEcho(bool on) {
    systemLogEcho.store(on);
}

void Log::setRecordSink(RecordSink sink) {
    SinkSlot& slot = sinkSlot();
    std::lock_guard lock(slot.mutex);
    // An empty sink sends later records to the system log again.
    slot.sink = std::move(sink);
}

} // namespace velmora
