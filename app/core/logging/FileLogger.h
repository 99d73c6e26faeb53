#pragma once

#include "app/core/logging/BaseLogger.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace velmora {

// Keeps the application's log on disk: every accepted line is appended to the ".log" file in the logs
// folder (rotated above logFileMaxSize, keeping logFileCount files), and the logger's own failure
// reports to the ".csv" file in its "csv" subfolder.
class FileLogger : public BaseLogger {
public:
    // Files in DefaultLoggerService::logsFolderURL(), named after the running version.
    FileLogger();
    // Files in the given folder (none: no files at all), named after the given version text.
    FileLogger(const std::optional<QString>& logsFolder, const QString& versionText);

    // The log file that the file logger of the running version writes (what an issue report attaches).
    static std::optional<QString> currentLogFileURL();

    int loggerID() const override { return 2; }
    void write(LogStatus status, FileReportType reportType, const QString& line) override;
    void attach(DefaultLoggerService* service) override;

    // Whether the line may go to the log file; rotates first when the file has grown too big.
    virtual bool validateFile();
    // Shifts the numbered copies of the log file up by one and moves the file itself to copy 1.
    virtual void rotateFile(const QString& path);
    virtual bool writeToLogFile(const QString& line);
    // Appends the bytes to the file, creating its folder and the file on first use, under an exclusive
    // lock that other processes appending to the same file respect.
    virtual bool write(const QByteArray& data, const QString& path);

    // Settings; change them before the first line is logged.
    qint64 logFileMaxSize = 16777216;
    qint64 logFileCount = 8;
    bool syncAfterEachWrite = false;

    const std::optional<QString>& logFileURL() const { return logFileURL_; }
    const std::optional<QString>& csvFileURL() const { return csvFileURL_; }
    const QString& logFileName() const { return logFileName_; }
    const QString& csvFileName() const { return csvFileName_; }

private:
    void reportFailure(const char* function, const QString& description);

    QString logFileName_;
    QString csvFileName_;
    std::optional<QString> logFileURL_;
    std::optional<QString> csvFileURL_;
    std::atomic<DefaultLoggerService*> service_{nullptr};
    std::atomic<bool> detached_{false};
    // Set while a failure report of this logger is being written: if that write fails too, it is not
    // reported again, which would only produce the same failing write over and over.
    bool writingFailureReport_ = false;
};

} // namespace velmora
