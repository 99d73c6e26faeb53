/*
 * Keeps the state behind the gallery grid and carries out its file actions: listing, deleting
 * through the service, and copying to Downloads or Pictures. The property setters signal only on a
 * real change, so repeated calls do not wake the bindings. An action that succeeds ends in
 * `flash`, which raises a notice and lets a timer drop it. Work that may run after this object is
 * gone holds a `QPointer` and checks it first.
 */
#include "app/gallery/GalleryVM.h"

#include "app/core/logging/LogItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace velmora {

// An empty result means success. The checks come before any change on disk, so a URL that is not a
// local file fails without creating the folder.
std::optional<QString> copyGalleryFile(const QUrl& url, const QString& folder) {
    const QString source = url.toLocalFile();
    QString name = url.fileName();
    // The name has to stay a single path component, or the destination would point below the
    // folder.
    name.remove(QLatin1Char('/'));
    if (source.isEmpty() || name.isEmpty())
        return QStringLiteral("Not a gallery file: %1").arg(url.toString());
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1").arg(folder);
    const QString destination = QDir(folder).filePath(name);
    QFileInfo existing(destination);
    // `exists()` follows links, so a link whose target is gone counts as absent. The second test
    // catches it. The removal itself is needed because `QFile::copy` refuses an existing
    // destination.
    if (existing.exists() || existing.isSymLink()) {
        QFile old(destination);
        if (!old.remove())
            return QStringLiteral("Cannot remove %1: %2").arg(destination, old.errorString());
    }
    QFile file(source);
    if (!file.copy(destination))
        return QStringLiteral("Cannot copy %1 to %2: %3").arg(source, destination, file.errorString());
    return std::nullopt;
}

namespace {

// A free name in the folder: a library adds, it never replaces what the user keeps there.
QString freeName(const QString& folder, const QString& name) {
    QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    // Only the last suffix is split off: when "a.b.mp4" is taken the next tries are "a.b 2.mp4"
    // and "a.b 3.mp4".
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = dir.filePath(QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace

GalleryVM::GalleryVM(std::shared_ptr<GalleryServiceProtocol> galleryService, GalleryDelegate* delegate,
                     QObject* parent)
    : QObject(parent), files_(new GalleryFilesModel(this)), galleryService_(std::move(galleryService)),
      delegate_(delegate) {}

void GalleryVM::setShowPreview(bool value) {
    if (showPreview_ == value)
        return;
    showPreview_ = value;
    emit showPreviewChanged();
}

void GalleryVM::setShowSavedAlert(bool value) {
    if (showSavedAlert_ == value)
        return;
    showSavedAlert_ = value;
    emit showSavedAlertChanged();
}

void GalleryVM::setShowDeletedAlert(bool value) {
    if (showDeletedAlert_ == value)
        return;
    showDeletedAlert_ = value;
    emit showDeletedAlertChanged();
}

// `currentUrl_` starts without a value, which equals no URL, so the first call signals even for an
// empty one.
void GalleryVM::setCurrentUrl(const QUrl& url) {
    if (currentUrl_ == url)
        return;
    currentUrl_ = url;
    emit currentUrlChanged();
}

void GalleryVM::reloadFiles() {
    auto listed = galleryService_->getFilesUrls();
    if (!listed)
        return;
    QList<QUrl> sorted = *listed;
    // The order is descending by text, not by number: "20.jpg" comes before "19.jpg", but "9.jpg"
    // comes before "10.jpg".
    std::stable_sort(sorted.begin(), sorted.end(), [](const QUrl& a, const QUrl& b) {
        return a.toString(QUrl::FullyEncoded) > b.toString(QUrl::FullyEncoded);
    });
    // An unchanged listing leaves the model alone, so a reload on each show costs the grid
    // nothing.
    if (sorted == files_->urls())
        return;
    files_->setUrls(sorted);
    emit filesUrlsChanged();
}

void GalleryVM::deleteFile(const QUrl& url) {
    QPointer<GalleryVM> self(this);
    galleryService_->deleteFile(url, [self, url](const Result<bool>& result) {
        if (!self)
            return;
        // Set before the result is looked at, so the current file is this one after a failure too.
        self->setCurrentUrl(url);
        if (!result.isSuccess()) {
            Log::error(self.data(), "deleteFile(url:)",
                       {"error delete file:", LogItem(result.error()).text()});
            return;
        }
        // The object can go away between the queuing and the run, hence the second check inside.
        platform::DispatchQueue::main().async([self] {
            if (self)
                self->flash(Notice::deleted, self->noticeDurations_.deleted);
        });
        self->reloadFiles();
    });
}

void GalleryVM::savePhotoToDownloads(const QUrl& url) {
    setCurrentUrl(url);
    if (auto error = copyGalleryFile(url, platform::Folders::downloads())) {
        Log::error(this, "savePhotoToDownloads(url:)", {"Copy error:", LogItem(*error).text()});
        return;
    }
    QPointer<GalleryVM> self(this);
    platform::DispatchQueue::main().async([self] {
        if (self)
            self->flash(Notice::saved, self->noticeDurations_.saved);
    });
}

void GalleryVM::savePhotoToLibrary(const QUrl& url) {
    QFile file(url.toLocalFile());
    // Opened only to learn whether the file can be read and to log the reason if not; the copy
    // below opens it again.
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error(this, "savePhotoToLibrary(url:)", {file.errorString()});
        return;
    }
    file.close();
    setCurrentUrl(url);
    // Photos and videos both land in Pictures, as a photo library keeps both.
    const QString folder = platform::Folders::pictures();
    if (!QDir().mkpath(folder))
        return;
    if (!QFile::copy(url.toLocalFile(), freeName(folder, url.fileName())))
        return;
    QPointer<GalleryVM> self(this);
    platform::DispatchQueue::main().async([self] {
        if (self)
            self->flash(Notice::saved, self->noticeDurations_.library);
    });
}

// Each call starts its own timer, and the first to expire lowers the flag. A saved notice raised
// at 0 ms and again at 2000 ms, with 3500 ms each, therefore drops at 3500 ms.
void GalleryVM::flash(Notice notice, std::chrono::milliseconds duration) {
    auto set = [this, notice](bool value) {
        if (notice == Notice::saved)
            setShowSavedAlert(value);
        else
            setShowDeletedAlert(value);
    };
    set(true);
    // Tied to this object: a view model that is gone by then is not touched. Earlier switch-offs stay.
    QTimer::singleShot(duration, this, [set] { set(false); });
}

} // namespace velmora
