#pragma once

#include "app/core/logging/LogEntry.h"
#include "app/core/logging/LogStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

namespace velmora {

namespace platform {
class DispatchQueue;
}
class DefaultLoggerService;

// The base of the loggers. A logger takes the records whose status it accepts, stamps an entry, formats
// one line and writes it later on its own serial queue. Loggers are made with std::make_shared: a write
// task holds its logger weakly and does nothing once the logger has gone.
class BaseLogger : public std::enable_shared_from_this<BaseLogger> {
public:
    BaseLogger();
    virtual ~BaseLogger();
    BaseLogger(const BaseLogger&) = delete;
    BaseLogger& operator=(const BaseLogger&) = delete;

    virtual int loggerID() const { return 0; }
    // Runs on the logging queue: accepts or drops one record.
    virtual void log(LogStatus status, FileReportType reportType, const LogPayload& payload);
    // Writes one finished line; runs on the logger's queue.
    virtual void write(LogStatus status, FileReportType reportType, const QString& line);

    // The service this logger was registered with, or none once that service has gone.
    virtual void attach(DefaultLoggerService*) {}

    QList<LogStatus> enabledElements() const;
    void setEnabledElements(const QList<LogStatus>& statuses);
    bool accepts(LogStatus status) const;

    bool asynchronous() const { return asynchronous_; }
    void setAsynchronous(bool value) { asynchronous_ = value; }
    platform::DispatchQueue* queue() const { return queue_.get(); }

    // The current time in the system's current time zone.
    static QDateTime now();
    // "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ" in the Gregorian calendar with Western digits, in the system's
    // current time zone: the offset as +HH:MM, or Z when it is zero.
    static QString formatDate(const QDateTime& date);
    // The line of an entry: its time stamp, a blank and its description.
    static QString formatLine(const LogEntry& entry);

private:
    std::atomic<std::uint64_t> enabledMask_;
    bool asynchronous_ = true;
    std::unique_ptr<platform::DispatchQueue> queue_;
};

} // namespace velmora
