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
#include <QTemporaryFile>
#include <QThreadPool>
#include <algorithm>
#include <mutex>

namespace velmora {

namespace {

const QString kSavePhoto = QStringLiteral("savePhoto(image:completion:)");
const QString kDeleteFile = QStringLiteral("deleteFile(url:completion:)");
const QString kCreateVideoUrl = QStringLiteral("createVideoUrl()");
// A capture and its preview: the person's alone.
constexpr QFileDevice::Permissions kCaptureFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

// Removes one file of a capture, never a folder and nothing below one: the gallery folder may hold the
// person's own folders, which are no captures. The reason when it is not removed.
std::optional<QString> removeItem(const QString& path, const QString& galleryFolder) {
    QFileInfo info(path);
    if (info.absolutePath() != QFileInfo(galleryFolder).absoluteFilePath())
        return QStringLiteral("“%1” is not in the gallery and stays.").arg(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("The file “%1” doesn’t exist.").arg(info.fileName());
    // A link goes by itself, whatever it points to; anything else must be a plain file.
    if (!info.isSymLink() && !info.isFile())
        return QStringLiteral("“%1” is not a capture’s file and stays.").arg(info.fileName());
    QFile file(path);
    if (file.remove())
        return std::nullopt;
    return QStringLiteral("“%1” couldn’t be removed: %2").arg(info.fileName(), file.errorString());
}

// Name choice and placement of every capture of this process go one at a time, so two captures of one
// second cannot both find the same name free.
std::mutex& namingMutex() {
    static std::mutex mutex;
    return mutex;
}

// A capture's name without its extension: the first is the plain pattern, later ones carry "_2", "_3"...
QString stemFor(const QString& base, int n) {
    return n <= 1 ? base : base + QStringLiteral("_") + QString::number(n);
}

// A stem is taken when a photo, a video or a video's preview already has it: a photo named like a
// preview would be hidden by, and deleted with, that video.
bool stemTaken(const QDir& folder, const QString& stem) {
    for (const char* ext : {".jpg", ".mp4", ".webm", ".mkv"}) {
        const QFileInfo info(folder.filePath(stem + QLatin1String(ext)));
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

// Moves `from` to the first free name of the pattern; never replaces a file. The path, or the error.
std::optional<QString> placeUnderFreeName(const QString& folder, const QString& base, const QString& ext,
                                          const QString& from, QString* error) {
    const std::lock_guard lock(namingMutex());
    const QDir dir(folder);
    for (int n = 1; n < 10000; ++n) {
        const QString stem = stemFor(base, n);
        if (stemTaken(dir, stem))
            continue;
        const QString path = dir.filePath(stem + ext);
        // QFile::rename refuses an existing target, so a file that appeared meanwhile stays whole.
        QFile file(from);
        if (file.rename(path))
            return path;
        if (QFileInfo::exists(path))
            continue;
        *error = file.errorString();
        return std::nullopt;
    }
    *error = QStringLiteral("no free name for the capture");
    return std::nullopt;
}

bool startsLikePng(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
}

} // namespace

bool GalleryService::isListable(const QFileInfo& info) {
    // Plain files only: a folder in the gallery is the person's own, no capture to show or delete.
    // An empty or unreadable file is no capture (a cut-off write, a file dropped by hand).
    return info.isFile() && info.isReadable() && info.size() > 0;
}

bool GalleryService::isPreviewOf(const QUrl& video, const QUrl& candidate) {
    const QUrl preview = galleryPreviewUrl(video);
    if (!preview.isValid() || preview.toString(QUrl::FullyEncoded) != candidate.toString(QUrl::FullyEncoded))
        return false;
    // Previews are written as PNG data, photos as JPEG: a photo that happens to carry the name stays a photo.
    return startsLikePng(candidate.toLocalFile());
}

GalleryService::GalleryService() : GalleryService(defaultFolder()) {}

GalleryService::GalleryService(QString galleryFolder) : folder_(std::move(galleryFolder)) {}

QString GalleryService::defaultFolder() {
    const QString documents = platform::Folders::documents();
    if (documents.isEmpty())
        return {};
    return documents + QStringLiteral("/Gallery");
}

QString GalleryService::fileName(const QString& extension) {
    return nameBase() + QStringLiteral(".") + extension;
}

QString GalleryService::nameBase() {
    // Local time, fixed width: the listing's text order is then the order of capture.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return stamp + QStringLiteral("_#") + QString::number(AmplitudeAgent::currentProductId()) +
           QStringLiteral("#");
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
        const QString base = nameBase();
        // Through a temporary file: a failed write leaves no partial photo; the finished one then takes
        // the first free name, so a photo of the same second is kept beside it, never replaced.
        QTemporaryFile file(folder + QStringLiteral("/.photo-XXXXXX.part"));
        if (!file.open() || file.write(jpeg) != jpeg.size() || !file.flush()) {
            const QString error = file.errorString();
            logError(kSavePhoto, error);
            report(completion, error);
            return;
        }
        file.close();
        QString error;
        const std::optional<QString> placed =
            placeUnderFreeName(folder, base, QStringLiteral(".jpg"), file.fileName(), &error);
        if (!placed) {
            logError(kSavePhoto, error);
            report(completion, error);
            return;
        }
        file.setAutoRemove(false);
        const QString path = *placed;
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
    const std::lock_guard lock(namingMutex());
    const QDir dir(folder_);
    const QString base = nameBase();
    int n = 1;
    while (stemTaken(dir, stemFor(base, n)))
        ++n;
    const QString path = dir.filePath(stemFor(base, n) + QStringLiteral(".mp4"));
    Log::out({QStringLiteral("🛤️ videoURL"), path});
    return QUrl::fromLocalFile(path);
}

Result<QUrl> GalleryService::addVideo(const QString& file, const QByteArray& previewData) {
    if (folder_.isEmpty())
        return Result<QUrl>::failure(CustomError::custom(QStringLiteral("Cannot get Gallery path")));
    if (auto error = ensureFolder()) {
        logError(kCreateVideoUrl, *error);
        return Result<QUrl>::failure(CustomError::custom(*error));
    }
    if (QFileInfo(file).size() <= 0)
        return Result<QUrl>::failure(CustomError::custom(QStringLiteral("the video is empty")));
    // The person's alone, as the photos are, whatever mode the recorder gave it.
    if (!QFile::setPermissions(file, kCaptureFileMode))
        logError(kCreateVideoUrl, QStringLiteral("the video's mode could not be set"));
    // An MP4 as a rule; a recording kept as the page made it keeps its container's ending.
    const QString suffix = QFileInfo(file).suffix().toLower();
    const QString extension = isGalleryVideoName(QStringLiteral(".") + suffix) ? QStringLiteral(".") + suffix
                                                                               : QStringLiteral(".mp4");
    QString error;
    const std::optional<QString> placed = placeUnderFreeName(folder_, nameBase(), extension, file, &error);
    if (!placed) {
        logError(kCreateVideoUrl, error);
        return Result<QUrl>::failure(CustomError::custom(error));
    }
    const QUrl url = QUrl::fromLocalFile(*placed);
    Log::out({QStringLiteral("🛤️ videoURL"), *placed});
    if (!previewData.isEmpty()) {
        // The preview's name was free with the video's; it still never replaces a file.
        QFile preview(galleryPreviewUrl(url).toLocalFile());
        if (!preview.open(QIODevice::WriteOnly | QIODevice::NewOnly, kCaptureFileMode) ||
            preview.write(previewData) != previewData.size() || !preview.flush()) {
            logError(kCreateVideoUrl, "the preview could not be written: " + preview.errorString());
            if (preview.isOpen()) {
                preview.close();
                preview.remove();
            }
        }
    }
    return Result<QUrl>::success(url);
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
        if (isListable(QFileInfo(dir.filePath(name))))
            urls.append(QUrl::fromLocalFile(dir.filePath(name)));

    // A video's preview is part of the video, not a capture of its own.
    QList<QUrl> result = urls;
    for (const QUrl& url : urls) {
        if (!isGalleryVideoName(url.toString(QUrl::FullyEncoded)))
            continue;
        result.removeIf([&](const QUrl& u) { return u != url && isPreviewOf(url, u); });
    }
    std::sort(result.begin(), result.end(), [](const QUrl& a, const QUrl& b) {
        return a.toString(QUrl::FullyEncoded) > b.toString(QUrl::FullyEncoded);
    });
    return result;
}

void GalleryService::deleteFile(const QUrl& url, Completion completion) {
    if (isGalleryVideoName(url.toString(QUrl::FullyEncoded))) {
        if (auto error = removeItem(url.toLocalFile(), folder_)) {
            logError(kDeleteFile, *error);
            if (completion)
                completion(Result<bool>::failure(CustomError::custom(QStringLiteral("error delete video"))));
            return;
        }
        // The video is gone whatever happens to its preview, so the grid must hear of it. A preview that
        // was never written, or was removed already, is no failure.
        // Only the video's own preview goes: a photo under that name is another capture.
        std::optional<QString> previewError;
        const QUrl preview = galleryPreviewUrl(url);
        if (preview.isValid() && preview.isLocalFile() && isPreviewOf(url, preview))
            previewError = removeItem(preview.toLocalFile(), folder_);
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
    if (auto error = removeItem(url.toLocalFile(), folder_)) {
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
