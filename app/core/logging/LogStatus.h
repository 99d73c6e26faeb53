#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

class QJsonValue;

namespace velmora {

// The kind of a log record. Its raw text opens the record's message and marks it with an emoji.
// Declaration order is the order of allLogStatuses().
enum class LogStatus : std::uint8_t {
    internalError,
    internalWarning,
    internalReport,
    decodedData,
    requestError,
    response,
    request,
    idle,
    reportBackupIdStart,
    reportBackupIdFinish,
    initializing,
    preparingFiles,
    evaluatingCachedFiles,
    backupStarted,
    protectingByHash,
    preparingUploadItem,
    preparingUploadedItem,
    deletingPackOnServer,
    archivingItem,
    encryptingItem,
    protecting,
    skippingUnchangedFile,
    uploadingItem,
    itemFailed,
    itemSkipped,
    itemNotFound,
    backupFailed,
    backupCancelled,
    backupFinished,
    reportRecoveryIdStart,
    reportRecoveryIdFinish,
    recoveryStarted,
    requestingFileVersions,
    requestingUrl,
    fetchedUrl,
    requestingChild,
    requestingDestination,
    preparingForDownload,
    downloadingItem,
    decryptingItem,
    unarchivingItem,
    recoveryFailed,
    recoveryCancelled,
    downloadFinished,
    recoveryFinished,
    finishDone,
    finishPartially,
    finishPartiallyFolders,
    finishCancelled,
    finishFailed,
    finishEventLogged,
};

inline constexpr int logStatusCount = 51;

// The raw text of a status, trailing tabs included.
const QString& rawValue(LogStatus status);
// The status whose raw text equals the text exactly (trailing tabs included), or none.
std::optional<LogStatus> logStatusFromRawValue(QStringView text);
// All statuses in declaration order.
const QList<LogStatus>& allLogStatuses();

// The statuses the file logger leaves out, and the ones it takes (all others, in declaration order).
const QList<LogStatus>& fileLoggerExcludedStatuses();
const QList<LogStatus>& fileLoggerEnabledStatuses();

// A status serialises as its raw text.
QJsonValue toJson(LogStatus status);
std::optional<LogStatus> logStatusFromJson(const QJsonValue& value);

// The hash of a status is the hash of its raw text.
size_t qHash(LogStatus status, size_t seed = 0) noexcept;

// Which files of the file logger receive a line.
enum class FileReportType : std::uint8_t {
    all = 0,     // the CSV file first, then the log file
    onlyLog = 1, // the log file only
    onlyCsv = 2, // the CSV file only
};

enum class LoggerType {
    consoleLogger,
    fileLogger,
};

} // namespace velmora
