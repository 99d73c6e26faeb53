/*
 * Works out the program's folders from Qt's standard locations and closes them to other users. The
 * path methods only build text and create nothing. keepPrivate changes the umask of the whole
 * process and stores the old one, which sessionUmask then hands out.
 */
#include "platform/foundation/Folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {
const QString kVendorFolder = QStringLiteral("VELMORA");
// Negative until keepPrivate() sets the umask.
std::atomic<int> startUmask{-1};

// A cache base of "/home/user/.cache" gives "/home/user/.cache/VELMORA", with the leaf as one more
// level when there is one.
QString under(QStandardPaths::StandardLocation location, const QString& leaf = {}) {
    QString base = QStandardPaths::writableLocation(location);
    QString path = base + QLatin1Char('/') + kVendorFolder;
    if (!leaf.isEmpty())
        path += QLatin1Char('/') + leaf;
    return QDir::cleanPath(path);
}
} // namespace

QString Folders::config() {
    return under(QStandardPaths::GenericConfigLocation);
}
QString Folders::applicationSupport() {
    return under(QStandardPaths::GenericDataLocation);
}
QString Folders::documents() {
    return under(QStandardPaths::GenericDataLocation, QStringLiteral("Documents"));
}
QString Folders::caches() {
    return under(QStandardPaths::GenericCacheLocation);
}

QString Folders::downloads() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/Downloads");
    return QDir::cleanPath(path);
}

QString Folders::pictures() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/Pictures");
    return QDir::cleanPath(path);
}

void Folders::keepPrivate() {
    // umask() returns the mask it replaces, so one call both sets and saves. With 077, a file
    // asked for as 0666 becomes 0600.
    startUmask = int(::umask(077));
    for (const QString& folder : {config(), applicationSupport(), caches()}) {
        // Only a folder of ours, never what a link there points to.
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that does not exist yet is skipped; made later, it falls under the new umask.
        if (fd < 0)
            continue;
        struct stat info {};
        // Checked and changed through the same descriptor, so both concern the same folder. Mode
        // 0755 leaves 055 under the mask and becomes 0700; 0700 leaves 0 and is not touched.
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
            (void)::fchmod(fd, 0700);
        ::close(fd);
    }
}

std::optional<unsigned> Folders::sessionUmask() {
    // 0 is a valid umask, so only a negative value means that none was saved.
    const int mask = startUmask;
    return mask < 0 ? std::nullopt : std::optional<unsigned>(unsigned(mask));
}

} // namespace velmora::platform
