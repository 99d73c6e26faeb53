#include "app/core/logging/BaseLogger.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QUuid>
#include <cstdio>
#include <thread>

namespace velmora {

namespace {
std::uint64_t maskOf(const QList<LogStatus>& statuses) {
    std::uint64_t mask = 0;
    for (LogStatus s : statuses)
        mask |= std::uint64_t{1} << static_cast<int>(s);
    return mask;
}
} // namespace

QDateTime BaseLogger::now() {
    // Asking for the local time reads the system's zone settings every time; the zone's offset can
    // only change at a whole minute, so it is looked up again once a minute.
    thread_local qint64 cachedMinute = -1;
    thread_local int cachedOffset = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    if (minute != cachedMinute) {
        cachedOffset = QDateTime::fromMSecsSinceEpoch(minute * 60000, Qt::LocalTime).offsetFromUtc();
        cachedMinute = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, cachedOffset);
}

BaseLogger::BaseLogger()
    : enabledMask_(maskOf(allLogStatuses())),
      queue_(std::make_unique<platform::DispatchQueue>(
          QStringLiteral("loggerManager-queue-") +
          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())) {}

BaseLogger::~BaseLogger() {
    // The last owner may be a write task on the logger's own queue; a queue cannot stop itself from
    // its own thread, so another thread finishes it once the task has returned.
    if (queue_ && queue_->isCurrent())
        std::thread([queue = queue_.release()] { delete queue; }).detach();
}

void BaseLogger::log(LogStatus status, FileReportType reportType, const LogPayload& payload) {
    if (!accepts(status))
        return;
    LogEntry entry{now(), status, payload};
    QString line = formatLine(entry);
    if (!asynchronous_) {
        write(status, reportType, line);
        return;
    }
    queue_->async([weak = weak_from_this(), status, reportType, line = std::move(line)] {
        if (auto self = weak.lock())
            self->write(status, reportType, line);
    });
}

void BaseLogger::write(LogStatus, FileReportType, const QString&) {
    std::fputs("Implements the logging feature here in derived classes.\n", stdout);
    std::fflush(stdout);
}

QList<LogStatus> BaseLogger::enabledElements() const {
    QList<LogStatus> list;
    std::uint64_t mask = enabledMask_.load();
    for (LogStatus s : allLogStatuses())
        if (mask & (std::uint64_t{1} << static_cast<int>(s)))
            list.append(s);
    return list;
}

void BaseLogger::setEnabledElements(const QList<LogStatus>& statuses) {
    enabledMask_ = maskOf(statuses);
}

bool BaseLogger::accepts(LogStatus status) const {
    return enabledMask_.load(std::memory_order_relaxed) & (std::uint64_t{1} << static_cast<int>(status));
}

QString BaseLogger::formatDate(const QDateTime& date) {
    const QDate d = date.date();
    const QTime t = date.time();
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second(), t.msec());
    const int offset = date.offsetFromUtc();
    if (offset == 0) {
        buf[n++] = 'Z';
    } else {
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%c%02d:%02d",
                           offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    return QString::fromLatin1(buf, n);
}

QString BaseLogger::formatLine(const LogEntry& entry) {
    return formatDate(entry.date) + QLatin1Char(' ') + entry.description();
}

} // namespace velmora
