#pragma once

#include "app/gallery/GalleryDelegate.h"
#include "app/gallery/GalleryFilesModel.h"
#include "app/gallery/GalleryServiceProtocol.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

// The gallery tab's view model: the files the grid shows, the switch that opens the viewer, the saved and
// deleted notices, and the actions on one file. Main thread only; no failure reaches the user, they are
// logged.
class GalleryVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::GalleryFilesModel* files READ files CONSTANT)
    Q_PROPERTY(bool showPreview READ showPreview WRITE setShowPreview NOTIFY showPreviewChanged)
    Q_PROPERTY(bool showSavedAlert READ showSavedAlert WRITE setShowSavedAlert NOTIFY showSavedAlertChanged)
    Q_PROPERTY(bool showDeletedAlert READ showDeletedAlert NOTIFY showDeletedAlertChanged)
    Q_PROPERTY(QUrl currentUrl READ currentUrlValue WRITE setCurrentUrl NOTIFY currentUrlChanged)
public:
    static constexpr std::chrono::milliseconds kSavedDuration{3500};
    static constexpr std::chrono::milliseconds kDeletedDuration{3500};
    static constexpr std::chrono::milliseconds kLibraryDuration{1500};
    // How long each notice stays up before it ends on its own.
    struct NoticeDurations {
        std::chrono::milliseconds saved = kSavedDuration;
        std::chrono::milliseconds deleted = kDeletedDuration;
        std::chrono::milliseconds library = kLibraryDuration;
    };

    GalleryVM(std::shared_ptr<GalleryServiceProtocol> galleryService, GalleryDelegate* delegate = nullptr,
              QObject* parent = nullptr);

    const QList<QUrl>& filesUrls() const { return files_->urls(); }
    GalleryFilesModel* files() const { return files_; }
    bool showPreview() const { return showPreview_; }
    void setShowPreview(bool value);
    bool showSavedAlert() const { return showSavedAlert_; }
    void setShowSavedAlert(bool value);
    bool showDeletedAlert() const { return showDeletedAlert_; }
    const std::optional<QUrl>& currentUrl() const { return currentUrl_; }
    QUrl currentUrlValue() const { return currentUrl_.value_or(QUrl()); }
    void setCurrentUrl(const QUrl& url);
    GalleryServiceProtocol& galleryService() const { return *galleryService_; }
    GalleryDelegate* delegate() const { return delegate_; }

    // The times above unless changed: a test that works a notice's own buttons on a loaded machine holds
    // the notice up for as long as it needs. Raised notices keep the time they were raised with.
    void setNoticeDurations(const NoticeDurations& durations) { noticeDurations_ = durations; }

    Q_INVOKABLE void reloadFiles();
    Q_INVOKABLE void deleteFile(const QUrl& url);
    Q_INVOKABLE void savePhotoToDownloads(const QUrl& url);
    // The desktop's nearest thing to a photo library: the user's Pictures folder.
    Q_INVOKABLE void savePhotoToLibrary(const QUrl& url);

signals:
    void filesUrlsChanged();
    void showPreviewChanged();
    void showSavedAlertChanged();
    void showDeletedAlertChanged();
    void currentUrlChanged();

private:
    enum class Notice { saved, deleted };
    void setShowDeletedAlert(bool value);
    void flash(Notice notice, std::chrono::milliseconds duration);

    GalleryFilesModel* files_;
    bool showPreview_ = false;
    bool showSavedAlert_ = false;
    bool showDeletedAlert_ = false;
    std::optional<QUrl> currentUrl_;
    std::shared_ptr<GalleryServiceProtocol> galleryService_;
    GalleryDelegate* delegate_;
    NoticeDurations noticeDurations_;
};

// Copies a gallery file into a folder under its own name, replacing a file of that name; the error text
// when a step fails. The grid and the viewer copy to Downloads through it.
std::optional<QString> copyGalleryFile(const QUrl& url, const QString& folder);

} // namespace velmora
