/*
 * Reads a file, or just its tail, into memory and reports through the outcome how that ended. The
 * path is checked with stat, opened without blocking, then checked again with fstat on the
 * descriptor, and that second size decides how much is read. The problem texts are short phrases,
 * made to fit into a caller's own log sentence.
 */
#include "platform/foundation/BoundedFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

} // namespace

// stat follows symbolic links, so a link to a regular file counts as regular. A path that cannot
// be examined gives false.
bool isPresentButNotRegular(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

BoundedFileRead readBoundedFile(const QString& path, qint64 maxBytes, bool keepTail) {
    BoundedFileRead result;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        // A missing file keeps the default outcome, absent, and so does a symbolic link whose
        // target is gone.
        if (errno != ENOENT) {
            result.outcome = BoundedFileRead::Outcome::failed;
            result.problem = QString::fromLocal8Bit(std::strerror(errno));
        }
        return result;
    }
    // Checked before opening: opening a device may already do something.
    if (!S_ISREG(info.st_mode)) {
        result.outcome = BoundedFileRead::Outcome::refused;
        result.problem = kindOf(info.st_mode) + QStringLiteral(", not read");
        return result;
    }
    // Non-blocking, and checked again on what was opened: it may have been swapped meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.outcome = BoundedFileRead::Outcome::failed;
        result.problem = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.outcome = BoundedFileRead::Outcome::refused;
        result.problem = kindOf(info.st_mode) + QStringLiteral(", not read");
        return result;
    }
    qint64 offset = 0;
    if (info.st_size > maxBytes) {
        if (!keepTail) {
            ::close(fd);
            result.outcome = BoundedFileRead::Outcome::refused;
            result.problem =
                QStringLiteral("%1 bytes, more than %2; not read").arg(info.st_size).arg(maxBytes);
            return result;
        }
        // With a size of 1000 and a maxBytes of 300, reading starts at 700 and takes the last 300
        // bytes.
        offset = info.st_size - maxBytes;
        result.cut = true;
    }
    result.bytes.resize(qsizetype(std::min<qint64>(info.st_size, maxBytes)));
    qsizetype got = 0;
    // pread may deliver less than asked for, so each round goes on behind what has already
    // arrived.
    while (got < result.bytes.size()) {
        const ssize_t n =
            ::pread(fd, result.bytes.data() + got, size_t(result.bytes.size() - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // The file may have shrunk since fstat; the part of the buffer that was never filled is
    // dropped.
    result.bytes.truncate(got);
    result.outcome = BoundedFileRead::Outcome::read;
    return result;
}

} // namespace velmora::platform
