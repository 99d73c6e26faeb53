#pragma once

#include "app/core/BaseLogger.h"
#include "app/core/LogItem.h"
#include "app/core/LogStatus.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// The serial logging queue that callers enter synchronously. Entering it from the queue itself runs the
// work at once instead of waiting for itself.
class LoggingQueue {
public:
    explicit LoggingQueue(QString label) : label_(std::move(label)) {}
    const QString& label() const { return label_; }
    void sync(const std::function<void()>& work);
    bool isCurrent() const;

private:
    QString label_;
    std::mutex mutex_;
};

// The one logging service of the application. Every record passes all registered loggers in one total
// order; each logger writes on its own queue afterwards.
//
// The call convention: the payload is the caller (`this`, or LogItem::type<T>()), the source line, the
// function name in signature form and the message items, for instance
//   DefaultLoggerService::shared().log(LogStatus::internalError, FileReportType::onlyLog,
//                                      {this, __LINE__, "fetchUser(completion:)", "❌ failed", error});
class DefaultLoggerService {
public:
    DefaultLoggerService();
    // Waits for the loggers' pending writes.
    ~DefaultLoggerService();
    DefaultLoggerService(const DefaultLoggerService&) = delete;
    DefaultLoggerService& operator=(const DefaultLoggerService&) = delete;

    // Made on first use and kept for the whole run; its pending writes are finished when the
    // application object goes away.
    static DefaultLoggerService& shared();

    LoggingQueue& globalBackgroundLoggerQueue() { return queue_; }

    // Enters the logging queue and hands the record to every logger.
    void log(LogStatus status, FileReportType reportType, const LogPayload& payload);
    void logError(const LogPayload& payload) {
        log(LogStatus::internalError, FileReportType::onlyLog, payload);
    }
    void logReport(const LogPayload& payload) {
        log(LogStatus::internalReport, FileReportType::onlyLog, payload);
    }
    void logWarning(const LogPayload& payload) {
        log(LogStatus::internalWarning, FileReportType::onlyLog, payload);
    }

    // Runs on the logging queue.
    void dispatchToLoggers(const LogPayload& payload, LogStatus status, FileReportType reportType);

    // Creates and registers the console logger (silenced) and the file logger.
    void registerLoggers();
    // Adds a logger unless that very object is a member already; under the logging queue, so that
    // registration never races a dispatch. Gives whether it was added.
    bool insert(const std::shared_ptr<BaseLogger>& logger);
    QList<std::shared_ptr<BaseLogger>> loggers();

    // Returns once every record handed over so far is written, including the reports those writes
    // caused.
    void flush();
    // Records handed to dispatchToLoggers so far.
    std::uint64_t dispatchedRecords() const { return dispatched_.load(); }

    // The folder of the log files: Application Support / display name; none without Application Support.
    static std::optional<QString> logsFolderURL();
    static bool logsFolderExists();
    // Shows the logs folder, or the alert "No logs found" when there is none. Main thread.
    using AlertFunction = std::function<void(const QString& message, const QString& informative)>;
    using OpenFunction = std::function<bool(const QUrl&)>;
    static void openLogsFolder(const AlertFunction& showAlert = {}, const OpenFunction& open = {});

private:
    LoggingQueue queue_{QStringLiteral("globalBackgroundLoggerQueue2")};
    QList<std::shared_ptr<BaseLogger>> loggers_;
    std::atomic<std::uint64_t> dispatched_{0};
};

} // namespace velmora
