/*
 * Receives records from the logging door and from direct callers, and hands each to the registered
 * loggers while inside one logging queue, which also guards the logger list and the held records.
 * Until the loggers are registered a record is dropped or, on request, held and logged later. The
 * loggers write on queues of their own, so flush has to visit those queues to know that the writes
 * are done. The logs folder is worked out and shown here too.
 */
#include "app/core/logging/DefaultLoggerService.h"

#include "app/core/logging/BundleInfo.h"
#include "app/core/logging/ConsoleLogger.h"
#include "app/core/logging/FileLogger.h"
#include "platform/appkit/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

namespace {

// The logging door's records become this service's records, for the log file.
void toLogFile(const Log::Record& record) {
    // A status that is neither error nor warning is logged as a report.
    const LogStatus status = record.status == Log::Status::internalError     ? LogStatus::internalError
                             : record.status == Log::Status::internalWarning ? LogStatus::internalWarning
                                                                             : LogStatus::internalReport;
    LogPayload payload{record.caller.isEmpty() ? LogItem() : LogItem::typeNamed(record.caller), record.line,
                       record.function};
    for (const QString& item : record.items)
        payload << LogItem(item);
    DefaultLoggerService::shared().log(status, FileReportType::onlyLog, payload);
}

// The sink is set as a side effect of initialising this constant, so the door is connected without
// any call from the application; the comma expression only supplies the value.
[[maybe_unused]] const bool doorOpened = (Log::setRecordSink(&toLogFile), true);
} // namespace

DefaultLoggerService::DefaultLoggerService() = default;

DefaultLoggerService::~DefaultLoggerService() {
    // Flushing comes first, so that pending writes can still report failures to this service.
    // Loggers are shared and may outlive it, hence each is then told to let go of its pointer.
    flush();
    const auto members = loggers();
    for (const auto& logger : members)
        logger->attach(nullptr);
}

DefaultLoggerService& DefaultLoggerService::shared() {
    // Never destroyed: code may log until the very end of the process. The application object's
    // teardown finishes the pending writes instead.
    static DefaultLoggerService* service = [] {
        auto* s = new DefaultLoggerService;
        qAddPostRoutine([] { DefaultLoggerService::shared().flush(); });
        return s;
    }();
    return *service;
}

void DefaultLoggerService::log(LogStatus status, FileReportType reportType, const LogPayload& payload) {
    // The call waits for the block, which is why capturing the arguments by reference is sound.
    queue_.sync([&] { dispatchToLoggers(payload, status, reportType); });
}

void DefaultLoggerService::dispatchToLoggers(const LogPayload& payload, LogStatus status,
                                             FileReportType reportType) {
    // Counts dropped and held records as well; flush compares this number to notice records that
    // arrive while it waits.
    dispatched_.fetch_add(1);
    // Before the loggers exist a record reaches no log, unless the launch asked to hold its early records
    // (what it finds wrong before the loggers exist must not vanish).
    if (loggers_.isEmpty()) {
        if (!holding_)
            return;
        // The earliest records are the ones kept: with 200 held, the next one only raises
        // heldDropped_ to 1.
        if (held_.size() < maxHeld)
            held_.push_back({payload, status, reportType});
        else
            ++heldDropped_;
        return;
    }
    for (const auto& logger : loggers_)
        logger->log(status, reportType, payload);
}

void DefaultLoggerService::holdRecordsUntilRegistered() {
    queue_.sync([&] { holding_ = true; });
}

void DefaultLoggerService::logHeldRecords() {
    std::vector<HeldRecord> held;
    quint64 dropped = 0;
    // The records are swapped out inside the queue and logged after it, through the normal path.
    // Holding ends in the same step, so no record can be added to held_ once it has been emptied.
    queue_.sync([&] {
        holding_ = false;
        held.swap(held_);
        std::swap(dropped, heldDropped_);
    });
    for (const HeldRecord& record : held)
        log(record.status, record.reportType, record.payload);
    if (dropped > 0)
        Log::warning(
            "DefaultLoggerService", "registerLoggers()",
            {QStringLiteral("%1 earlier records were not kept until the loggers existed").arg(dropped)});
}

void DefaultLoggerService::registerLoggers() {
    // A second registration would write every line twice.
    if (registered_.exchange(true))
        return;
    auto console = std::make_shared<ConsoleLogger>();
    console->setEnabledElements(allLogStatuses());
    console->setShouldPrintToConsole(false);
    insert(console);

    auto file = std::make_shared<FileLogger>();
    file->setEnabledElements(fileLoggerEnabledStatuses());
    insert(file);
    // Comes after both inserts so that the held records reach the file logger too.
    logHeldRecords();
}

bool DefaultLoggerService::insert(const std::shared_ptr<BaseLogger>& logger) {
    if (!logger)
        return false;
    bool added = false;
    queue_.sync([&] {
        // Shared pointers compare by address, so two separate loggers of the same class can both
        // be members.
        if (loggers_.contains(logger))
            return;
        loggers_.append(logger);
        added = true;
    });
    // A duplicate is not attached a second time, and attach runs outside the logging queue.
    if (added)
        logger->attach(this);
    return added;
}

QList<std::shared_ptr<BaseLogger>> DefaultLoggerService::loggers() {
    QList<std::shared_ptr<BaseLogger>> copy;
    // The copy lets callers walk the list without staying in the queue, and its shared pointers
    // keep the loggers alive meanwhile.
    queue_.sync([&] { copy = loggers_; });
    return copy;
}

void DefaultLoggerService::flush() {
    // A write may report a failure, which is a new record with writes of its own: repeat until a round
    // hands over nothing new.
    const auto members = loggers();
    // If the count is 10 and a pending write fails, its report makes it 11 and a second round
    // waits for that report's own write. The logging queue must not be held here, because a
    // failing write enters it to report.
    for (;;) {
        const std::uint64_t before = dispatched_.load();
        // An empty block on a serial queue returns once everything queued ahead of it has run. A
        // logger whose queue is the current one is skipped, since waiting there would mean waiting
        // for itself.
        for (const auto& logger : members)
            if (logger->queue() && !logger->queue()->isCurrent())
                logger->queue()->sync([] {});
        if (dispatched_.load() == before)
            return;
    }
}

std::optional<QString> DefaultLoggerService::logsFolderURL() {
    const QString support = platform::Folders::applicationSupport();
    if (support.isEmpty())
        return std::nullopt;
    const QString name = appDisplayName();
    // Without a display name the logs lie directly in Application Support.
    return name.isEmpty() ? support : QDir::cleanPath(support + QLatin1Char('/') + name);
}

bool DefaultLoggerService::logsFolderExists() {
    const auto url = logsFolderURL();
    return url && QFileInfo::exists(*url);
}

void DefaultLoggerService::openLogsFolder(const AlertFunction& showAlert, const OpenFunction& open) {
    const auto url = logsFolderURL();
    if (url && logsFolderExists()) {
        const QUrl folder = QUrl::fromLocalFile(*url);
        if (open)
            open(folder);
        else
            platform::Workspace::openUrl(folder);
        return;
    }
    const QString message = QStringLiteral("No logs found");
    const QString informative = QStringLiteral("Use app a bit more.");
    if (showAlert) {
        showAlert(message, informative);
        return;
    }
    // A message box needs a QApplication; in a process with only a core application the missing
    // folder passes silently.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("VELMORA CAMERA"), message);
    box.setInformativeText(informative);
    box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace velmora
