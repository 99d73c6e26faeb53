/*
 * Builds paths below one named folder and creates directories there on request. folderURL is the
 * single place where a path is put together; folderExists and createFolder both go through it.
 */
#include "app/core/rest/FileManagerHelper.h"

#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <filesystem>

namespace velmora {

FileManagerHelper& FileManagerHelper::shared() {
    // The initialiser runs once, on first use. The empty name stands for the "products" folder
    // itself.
    static FileManagerHelper helper = [] {
        FileManagerHelper h(platform::Folders::documents(), QStringLiteral("products"));
        h.folderExists(QString(), true);
        return h;
    }();
    return helper;
}

FileManagerHelper::FileManagerHelper(QString documentsFolder, QString customFolderName)
    : documentsFolder_(std::move(documentsFolder)), customFolderName_(std::move(customFolderName)) {}

QString FileManagerHelper::folderURL(const QString& name) const {
    QString path = documentsFolder_ + QLatin1Char('/') + customFolderName_;
    if (!name.isEmpty())
        path += QLatin1Char('/') + name;
    return QDir::cleanPath(path);
}

bool FileManagerHelper::folderExists(const QString& name, bool create) const {
    if (QFileInfo(folderURL(name)).isDir())
        return true;
    if (create)
        createFolder(name);
    // False even when the folder has just been created: the answer describes the state before the
    // call.
    return false;
}

void FileManagerHelper::createFolder(const QString& name) const {
    const QString path = folderURL(name);
    QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so links are tested
    // separately and such a path is left alone.
    if (info.exists() || info.isSymLink())
        return;
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing a filesystem
    // exception.
    std::filesystem::create_directories(QFile::encodeName(path).constData(), ec);
    if (ec)
        Log::out({QString::fromStdString(ec.message())});
}

} // namespace velmora
