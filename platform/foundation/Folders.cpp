#include "platform/foundation/Folders.h"

#include <QDir>
#include <QStandardPaths>

namespace velmora::platform {

namespace {
const QString kVendorFolder = QStringLiteral("VELMORA");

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

} // namespace velmora::platform
