#include "app/gallery/GalleryService.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>

namespace velmora {

namespace {

const QString kSavePhoto = QStringLiteral("savePhoto(image:completion:)");
const QString kDeleteFile = QStringLiteral("deleteFile(url:completion:)");
const QString kCreateVideoUrl = QStringLiteral("createVideoUrl()");

void logError(const QString& operation, const QString& error,
              Log::Place place = velmora::SourceLocation::current()) {
    Log::error("GalleryService", operation, {error}, place);
}

void postUpdateGallery() {
    platform::NotificationCenter::defaultCenter().post(kUpdateGalleryNotification);
}

void onMain(std::function<void()> work) {
    platform::DispatchQueue::main().async(std::move(work));
}

void report(const GalleryServiceProtocol::Completion& completion, const QString& text) {
    onMain([completion, text] {
        if (completion)
            completion(Result<bool>::failure(CustomError::custom(text)));
    });
}

// Removes a file, or an empty folder standing in the listing; the reason when that fails.
std::optional<QString> removeItem(const QString& path) {
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("The file “%1” doesn’t exist.").arg(info.fileName());
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return std::nullopt;
        return QStringLiteral("“%1” couldn’t be removed.").arg(info.fileName());
    }
    QFile file(path);
    if (file.remove())
        return std::nullopt;
    return QStringLiteral("“%1” couldn’t be removed: %2").arg(info.fileName(), file.errorString());
}

} // namespace

GalleryService::GalleryService() : GalleryService(defaultFolder()) {}

GalleryService::GalleryService(QString galleryFolder) : folder_(std::move(galleryFolder)) {}

QString GalleryService::defaultFolder() {
    const QString documents = platform::Folders::documents();
    if (documents.isEmpty())
        return {};
    return documents + QStringLiteral("/Gallery");
}

QString GalleryService::fileName(const QString& extension) {
    // Local time, fixed width: the listing's text order is then the order of capture.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return stamp + QStringLiteral("_#") + QString::number(AmplitudeAgent::currentProductId()) +
           QStringLiteral("#.") + extension;
}

std::optional<QString> GalleryService::ensureFolder() const {
    if (QFileInfo::exists(folder_))
        return std::nullopt;
    if (QDir().mkpath(folder_))
        return std::nullopt;
    return QStringLiteral("Cannot create directory %1").arg(folder_);
}

void GalleryService::savePhoto(const QImage& image, Completion completion) {
    const QString folder = folder_;
    QThreadPool::globalInstance()->start([image, completion, folder] {
        if (image.isNull()) {
            report(completion, QStringLiteral("Cannot get cgImage"));
            return;
        }
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            if (!writer.write(image))
                jpeg.clear();
        }
        if (jpeg.isEmpty()) {
            report(completion, QStringLiteral("Cannot get jpeg data"));
            return;
        }
        if (folder.isEmpty()) {
            report(completion, QStringLiteral("Cannot get Gallery path"));
            return;
        }
        if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
            const QString error = QStringLiteral("Cannot create directory %1").arg(folder);
            onMain([completion, error] {
                if (completion)
                    completion(Result<bool>::failure(
                        CustomError::custom(QStringLiteral("Cannot create directory"))));
                logError(kSavePhoto, error);
            });
            return;
        }
        const QString path = folder + QLatin1Char('/') + fileName(QStringLiteral("jpg"));
        // Through a temporary file: a failed write leaves no partial photo, and a photo of the same name
        // is replaced whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
            const QString error = file.errorString();
            logError(kSavePhoto, error);
            report(completion, error);
            return;
        }
        Log::out({QStringLiteral("🛤️ imageURL"), path});
        onMain([completion] {
            if (completion)
                completion(Result<bool>::success(true));
            postUpdateGallery();
        });
    });
}

std::optional<QUrl> GalleryService::createVideoUrl() {
    if (folder_.isEmpty())
        return std::nullopt;
    if (auto error = ensureFolder())
        logError(kCreateVideoUrl, *error);
    const QString path = folder_ + QLatin1Char('/') + fileName(QStringLiteral("mp4"));
    Log::out({QStringLiteral("🛤️ videoURL"), path});
    return QUrl::fromLocalFile(path);
}

std::optional<QList<QUrl>> GalleryService::getFilesUrls() {
    if (folder_.isEmpty())
        return std::nullopt;
    QDir dir(folder_);
    if (!dir.exists() || !QFileInfo(folder_).isReadable())
        return std::nullopt;
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<QUrl> urls;
    urls.reserve(names.size());
    for (const QString& name : names)
        urls.append(QUrl::fromLocalFile(dir.filePath(name)));

    // A video's preview is part of the video, not a capture of its own.
    QList<QUrl> result = urls;
    for (const QUrl& url : urls) {
        if (!url.toString(QUrl::FullyEncoded).contains(QStringLiteral(".mp4")))
            continue;
        const QUrl preview = galleryPreviewUrl(url);
        if (!preview.isValid())
            continue;
        const QString previewText = preview.toString(QUrl::FullyEncoded);
        result.removeIf([&](const QUrl& u) { return u.toString(QUrl::FullyEncoded) == previewText; });
    }
    std::sort(result.begin(), result.end(), [](const QUrl& a, const QUrl& b) {
        return a.toString(QUrl::FullyEncoded) > b.toString(QUrl::FullyEncoded);
    });
    return result;
}

void GalleryService::deleteFile(const QUrl& url, Completion completion) {
    if (url.toString(QUrl::FullyEncoded).contains(QStringLiteral(".mp4"))) {
        if (auto error = removeItem(url.toLocalFile())) {
            logError(kDeleteFile, *error);
            if (completion)
                completion(Result<bool>::failure(CustomError::custom(QStringLiteral("error delete video"))));
            return;
        }
        // The video is gone whatever happens to its preview, so the grid must hear of it. A preview that
        // was never written, or was removed already, is no failure.
        std::optional<QString> previewError;
        const QUrl preview = galleryPreviewUrl(url);
        if (preview.isValid() && preview.isLocalFile()) {
            QFileInfo info(preview.toLocalFile());
            if (info.exists() || info.isSymLink())
                previewError = removeItem(info.filePath());
        }
        if (previewError)
            logError(kDeleteFile, *previewError);
        onMain([completion, failed = previewError.has_value()] {
            postUpdateGallery();
            if (!completion)
                return;
            if (failed)
                completion(
                    Result<bool>::failure(CustomError::custom(QStringLiteral("error delete video preview"))));
            else
                completion(Result<bool>::success(true));
        });
        return;
    }
    if (auto error = removeItem(url.toLocalFile())) {
        logError(kDeleteFile, *error);
        if (completion)
            completion(Result<bool>::failure(CustomError::custom(*error)));
        return;
    }
    postUpdateGallery();
    if (completion)
        completion(Result<bool>::success(true));
}

} // namespace velmora
