/*
 * Keeps a file list and a position in it for the full-screen viewer, and copies or deletes the
 * current file. The properties of the current file are computed from list and position on each
 * read, so currentChanged must follow a change of either. A successful deletion reads the list
 * again and returns to the first file. Both actions end by raising a notice through the main
 * queue, which a timer takes down again.
 */
#include "app/gallery/GalleryFullScreenVM.h"

#include "app/core/logging/LogItem.h"
#include "app/gallery/GalleryType.h"
#include "app/gallery/GalleryVM.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QPointer>
#include <QTimer>

namespace velmora {

GalleryFullScreenVM::GalleryFullScreenVM(const std::optional<QUrl>& currentUrl,
                                         std::shared_ptr<GalleryServiceProtocol> galleryService,
                                         QObject* parent)
    : QObject(parent), allUrl_(new GalleryFilesModel(this)), galleryService_(std::move(galleryService)) {
    auto listed = galleryService_->getFilesUrls();
    // If the listing fails, the list stays empty and the position 0.
    if (!listed)
        return;
    allUrl_->setUrls(*listed);
    if (currentUrl) {
        const qsizetype at = listed->indexOf(*currentUrl);
        // A file that is not in the list opens the viewer at the first one.
        currentUrlIndex_ = at < 0 ? 0 : int(at);
    }
}

std::optional<QUrl> GalleryFullScreenVM::currentUrl() const {
    // The position is 0 for an empty list too, so it cannot tell whether there is a file to read.
    if (allUrl().isEmpty())
        return std::nullopt;
    return allUrl().at(currentUrlIndex_);
}

int GalleryFullScreenVM::currentType() const {
    auto url = currentUrl();
    return url ? int(galleryType(*url)) : int(GalleryType::Other);
}

qint64 GalleryFullScreenVM::currentProductId() const {
    auto url = currentUrl();
    return url ? galleryProductId(*url) : 0;
}

QUrl GalleryFullScreenVM::currentPicture() const {
    auto url = currentUrl();
    return url ? GalleryFilesModel::pictureOf(*url) : QUrl();
}

// Does not check the range; selectUrl(), next() and previous() each pass an index inside the list.
void GalleryFullScreenVM::setCurrentUrlIndex(int index) {
    if (currentUrlIndex_ == index)
        return;
    currentUrlIndex_ = index;
    emit currentChanged();
}

void GalleryFullScreenVM::setShowSavedAlert(bool value) {
    if (showSavedAlert_ == value)
        return;
    showSavedAlert_ = value;
    emit showSavedAlertChanged();
}

void GalleryFullScreenVM::setShowDeletedAlert(bool value) {
    if (showDeletedAlert_ == value)
        return;
    showDeletedAlert_ = value;
    emit showDeletedAlertChanged();
}

// A url that is not listed leaves the position as it is.
void GalleryFullScreenVM::selectUrl(const QUrl& url) {
    const qsizetype at = allUrl().indexOf(url);
    if (at >= 0)
        setCurrentUrlIndex(int(at));
}

void GalleryFullScreenVM::next() {
    // There is no wrap-around: with 3 files and the position at 2, 3 < 3 fails and nothing moves.
    if (currentUrlIndex_ + 1 < allUrl().size())
        setCurrentUrlIndex(currentUrlIndex_ + 1);
}

void GalleryFullScreenVM::previous() {
    if (currentUrlIndex_ > 0)
        setCurrentUrlIndex(currentUrlIndex_ - 1);
}

void GalleryFullScreenVM::deleteFile() {
    // An empty viewer has nothing to delete.
    const auto url = currentUrl();
    if (!url)
        return;
    // Taken before the deletion, because afterwards the current file is a different one.
    const int kind = int(galleryType(*url));
    // The callback may run after the viewer is gone; the guarded pointer is then null.
    QPointer<GalleryFullScreenVM> self(this);
    galleryService_->deleteFile(*url, [self, kind](const Result<bool>& result) {
        if (!self)
            return;
        if (!result.isSuccess()) {
            Log::error(self.data(), "deleteFile()", {"error delete file:", LogItem(result.error()).text()});
            return;
        }
        if (auto listed = self->galleryService_->getFilesUrls()) {
            self->allUrl_->setUrls(*listed);
            // Written directly, because setCurrentUrlIndex(0) would emit nothing if the position
            // was already 0, although the file there has changed.
            self->currentUrlIndex_ = 0;
            emit self->currentChanged();
        }
        platform::DispatchQueue::main().async([self, kind] {
            if (!self)
                return;
            // deletedType shares its change signal with the notice flag, so it must be set before
            // raise() emits that signal.
            self->deletedType_ = kind;
            self->raise(false, self->noticeDurations_.deleted);
        });
    });
}

void GalleryFullScreenVM::savePhotoToDownloads() {
    // An empty viewer has nothing to copy.
    const auto url = currentUrl();
    if (!url)
        return;
    // A returned error means the copy failed; it is logged and no notice appears.
    if (auto error = copyGalleryFile(*url, platform::Folders::downloads())) {
        Log::error(this, "savePhotoToDownloads()", {"Copy error:", LogItem(*error).text()});
        return;
    }
    QPointer<GalleryFullScreenVM> self(this);
    platform::DispatchQueue::main().async([self] {
        if (self)
            self->raise(true, self->noticeDurations_.saved);
    });
}

void GalleryFullScreenVM::raise(bool saved, std::chrono::milliseconds duration) {
    if (saved)
        setShowSavedAlert(true);
    else
        setShowDeletedAlert(true);
    // With this object as context the timer dies with it. If the notice was already closed by
    // hand, the setter finds no change and emits nothing.
    QTimer::singleShot(duration, this, [this, saved] {
        if (saved)
            setShowSavedAlert(false);
        else
            setShowDeletedAlert(false);
    });
}

} // namespace velmora
