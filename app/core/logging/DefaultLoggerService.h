#pragma once

#include "app/core/logging/BaseLogger.h"
#include "app/core/logging/LogItem.h"
#include "app/core/logging/LogStatus.h"
#include "platform/dispatch/SyncQueue.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

// The one logging service of the application. Every record passes all registered loggers in one total
// order; each logger writes on its own queue afterwards.
//
// The payload is the caller, the source line, the function name in signature form and the message items.
// Code writes through the logging door (platform/foundation/Log.h), which redacts, fills in the line and
// hands the record to this service:
//   Log::error("UserService", "fetchUser(completion:)", {"❌ failed", error.description()});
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

    platform::SyncQueue& globalBackgroundLoggerQueue() { return queue_; }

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

    // From now until registration, records are held instead of dropped (at most maxHeld; the rest are
    // counted): the launch calls it so that what it finds before the loggers exist is logged.
    void holdRecordsUntilRegistered();
    // Creates and registers the console logger (silenced) and the file logger, then logs the held records;
    // once: later calls change nothing.
    void registerLoggers();
    static constexpr size_t maxHeld = 200;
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
    // Callers enter it synchronously; entering it from the queue itself runs the work at once.
    platform::SyncQueue queue_{QStringLiteral("globalBackgroundLoggerQueue2")};
    void logHeldRecords();

    QList<std::shared_ptr<BaseLogger>> loggers_;
    std::atomic<std::uint64_t> dispatched_{0};
    std::atomic<bool> registered_{false};
    struct HeldRecord {
        LogPayload payload;
        LogStatus status;
        FileReportType reportType;
    };
    // Under the logging queue.
    std::vector<HeldRecord> held_;
    quint64 heldDropped_ = 0;
    bool holding_ = false;
};

} // namespace velmora
