/*
 * Appends log lines to a text file named after the app version and, depending on the report type,
 * to a csv file in a sub-folder. Before a line goes to the log file, its size is checked and the
 * older files may be shifted up by one number. Each line opens, locks, writes and closes its file
 * afresh, so after a rotation the next line simply creates a new one. Failures return through the
 * logger service as csv-only records, and a flag keeps a failing report from causing another.
 */
#include "app/core/logging/FileLogger.h"

#include "app/core/logging/BundleInfo.h"
#include "app/core/logging/DefaultLoggerService.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString quotedPath(const QString& path) {
    return QStringLiteral("\u201C") + path + QStringLiteral("\u201D");
}

// False means that stat failed for whatever reason, which includes a folder that may not be
// searched.
bool exists(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

} // namespace

FileLogger::FileLogger() : FileLogger(DefaultLoggerService::logsFolderURL(), appVersionWithBuild()) {}

FileLogger::FileLogger(const std::optional<QString>& logsFolder, const QString& versionText)
    : logFileName_(QStringLiteral("Velmora.debug.") + versionText + QStringLiteral(".log")),
      csvFileName_(QStringLiteral("Velmora.debug.") + versionText + QStringLiteral(".csv")) {
    // Without a logs folder both paths stay unset, and lines are then discarded without a failure
    // report.
    if (logsFolder) {
        logFileURL_ = QDir(*logsFolder).filePath(logFileName_);
        csvFileURL_ = QDir(*logsFolder).filePath(QStringLiteral("csv/") + csvFileName_);
    }
}

std::optional<QString> FileLogger::currentLogFileURL() {
    const auto folder = DefaultLoggerService::logsFolderURL();
    if (!folder)
        return std::nullopt;
    // Builds the same name as the constructor does; the two must change together.
    return QDir(*folder).filePath(QStringLiteral("Velmora.debug.") + appVersionWithBuild() +
                                  QStringLiteral(".log"));
}

void FileLogger::attach(DefaultLoggerService* service) {
    service_ = service;
    // Remembers that the service was taken away, because an empty service_ alone could also mean a
    // logger that was never attached.
    detached_ = service == nullptr;
}

void FileLogger::write(LogStatus, FileReportType reportType, const QString& line) {
    // Failure reports arrive as onlyCsv records. While one is being written further failures are
    // ignored; otherwise a csv file that cannot be written would report itself without end.
    writingFailureReport_ = reportType == FileReportType::onlyCsv;
    switch (reportType) {
    case FileReportType::all:
        // The csv file gets no size check and is never rotated here.
        if (csvFileURL_)
            write(line.toUtf8() + '\n', *csvFileURL_);
        if (validateFile())
            writeToLogFile(line);
        break;
    case FileReportType::onlyLog:
        if (validateFile())
            writeToLogFile(line);
        break;
    case FileReportType::onlyCsv:
        if (csvFileURL_)
            write(line.toUtf8() + '\n', *csvFileURL_);
        break;
    }
    writingFailureReport_ = false;
}

// Answers false only when there is no log path. A missing file, unreadable attributes or a failed
// rotation still give true, so that the line is attempted rather than lost.
bool FileLogger::validateFile() {
    if (logFileCount < 2)
        return true;
    if (!logFileURL_)
        return false;
    const QByteArray path = QFile::encodeName(*logFileURL_);
    if (!exists(path))
        return true;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        reportFailure("validateFile()", QStringLiteral("The attributes of ") + quotedPath(*logFileURL_) +
                                            QStringLiteral(" could not be read: ") + errnoText(errno));
        return true;
    }
    const auto size = static_cast<quint64>(st.st_size);
    // The size is taken before the new line is added, so the file may pass the limit by its last
    // line; a file of exactly the limit is left alone.
    if (size > static_cast<quint64>(logFileMaxSize))
        rotateFile(*logFileURL_);
    return true;
}

void FileLogger::rotateFile(const QString& path) {
    auto name = [&](qint64 i) { return QFile::encodeName(path + QLatin1Char('.') + QString::number(i)); };
    auto fail = [&](const QString& what, const QByteArray& from, int error) {
        reportFailure("rotateFile(_:)",
                      what + quotedPath(QFile::decodeName(from)) + QStringLiteral(": ") + errnoText(error));
    };
    // Works from the highest number down so that each target is free when its turn comes. With
    // logFileCount 4, .3 is deleted, .2 becomes .3, .1 becomes .2, and the current file then
    // becomes .1, leaving room for four files in all.
    for (qint64 i = logFileCount - 1; i >= 1; --i) {
        const QByteArray from = name(i);
        if (!exists(from))
            continue;
        if (i == logFileCount - 1) {
            std::error_code ec;
            std::filesystem::remove_all(from.constData(), ec);
            if (ec) {
                fail(QStringLiteral("Could not delete "), from, ec.value());
                // Stops here because the next move would find its target still taken; the current
                // file stays in place and goes on growing.
                return;
            }
        } else if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, name(i + 1).constData(),
                               RENAME_NOREPLACE) != 0) {
            // Never replace: whatever lies at the target already would be lost without a trace.
            fail(QStringLiteral("Could not move "), from, errno);
            return;
        }
    }
    const QByteArray current = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, current.constData(), AT_FDCWD, name(1).constData(), RENAME_NOREPLACE) != 0)
        fail(QStringLiteral("Could not move "), current, errno);
}

bool FileLogger::writeToLogFile(const QString& line) {
    if (!logFileURL_)
        return false;
    return write(line.toUtf8() + '\n', *logFileURL_);
}

bool FileLogger::write(const QByteArray& data, const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    const char* function = "write(data:to:)";
    // Folders are created and their permissions set only when the file is missing, which spares
    // the ordinary write this work.
    if (!exists(file)) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!exists(QFile::encodeName(folder))) {
            std::error_code ec;
            std::filesystem::create_directories(QFile::encodeName(folder).constData(), ec);
            if (ec) {
                reportFailure(function, QStringLiteral("The folder ") + quotedPath(folder) +
                                            QStringLiteral(" could not be created: ") +
                                            QString::fromStdString(ec.message()));
                return false;
            }
        }
        // The log holds the user's doings: the folder (and the logs folder above a sub-folder) is theirs
        // alone.
        const QString logs = logFileURL_ ? QFileInfo(*logFileURL_).absolutePath() : folder;
        std::error_code ec;
        // Climbs from the file's folder to the logs folder: for a csv file first csv, then the
        // folder above it. The prefix test ends the walk if the path lies elsewhere. An error in
        // ec is ignored, so permissions that cannot be set do not stop the write.
        for (QString dir = folder; dir.startsWith(logs); dir = QFileInfo(dir).absolutePath()) {
            std::filesystem::permissions(QFile::encodeName(dir).constData(),
                                         std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            if (dir == logs)
                break;
        }
    }
    // O_APPEND puts each write at the current end of the file, even when another process has
    // lengthened it. O_CLOEXEC keeps the descriptor out of programs started from this one.
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportFailure(function, QStringLiteral("The file ") + quotedPath(path) +
                                    QStringLiteral(" could not be opened for writing: ") + errnoText(errno));
        return false;
    }
    // A file an earlier version made readable by everyone becomes the user's alone.
    ::fchmod(fd, 0600);
    // A line may take several write calls; the exclusive lock keeps it in one piece among writers
    // that take the same lock. Closing the descriptor releases it.
    if (::flock(fd, LOCK_EX) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        reportFailure(function, QStringLiteral("The file ") + quotedPath(path) +
                                    QStringLiteral(" could not be locked: ") + errnoText(error));
        return false;
    }
    const char* p = data.constData();
    qsizetype left = data.size();
    int error = 0;
    // write may accept only part of the data: if 60 of 100 bytes are taken, p moves on by 60 and
    // the loop continues with 40. A call interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        p += n;
        left -= n;
    }
    if (!error && syncAfterEachWrite && ::fsync(fd) != 0)
        error = errno;
    // The file is closed even after an error, and the first error is the one reported.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error) {
        reportFailure(function, QStringLiteral("The file ") + quotedPath(path) +
                                    QStringLiteral(" could not be written: ") + errnoText(error));
        return false;
    }
    return true;
}

void FileLogger::reportFailure(const char* function, const QString& description) {
    if (writingFailureReport_ || detached_)
        return;
    DefaultLoggerService* service = service_.load();
    // A logger that was never attached reports to the shared service.
    if (!service)
        service = &DefaultLoggerService::shared();
    // Sent to the csv file alone, so a log file that cannot be written is not asked to record its
    // own failure.
    service->log(LogStatus::internalError, FileReportType::onlyCsv, {function, description});
}

} // namespace velmora
