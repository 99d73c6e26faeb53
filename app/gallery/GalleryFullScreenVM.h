#pragma once

#include "app/gallery/GalleryFilesModel.h"
#include "app/gallery/GalleryServiceProtocol.h"

#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

// The viewer's list and position. While the list is not empty the position lies inside it; while it is
// empty there is no current capture and copy and delete do nothing. Main thread only.
class GalleryFullScreenVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentUrlIndex READ currentUrlIndex NOTIFY currentChanged)
    Q_PROPERTY(velmora::GalleryFilesModel* allUrl READ allUrlModel CONSTANT)
    Q_PROPERTY(bool showSavedAlert READ showSavedAlert WRITE setShowSavedAlert NOTIFY showSavedAlertChanged)
    Q_PROPERTY(bool showDeletedAlert READ showDeletedAlert NOTIFY showDeletedAlertChanged)
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY currentChanged)
    Q_PROPERTY(QUrl currentUrl READ currentUrlValue NOTIFY currentChanged)
    Q_PROPERTY(int currentType READ currentType NOTIFY currentChanged)
    Q_PROPERTY(QUrl currentPicture READ currentPicture NOTIFY currentChanged)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY currentChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY currentChanged)
    Q_PROPERTY(qint64 currentProductId READ currentProductId NOTIFY currentChanged)
    Q_PROPERTY(int deletedType READ deletedType NOTIFY showDeletedAlertChanged)
public:
    static constexpr std::chrono::milliseconds kSavedDuration{3500};
    static constexpr std::chrono::milliseconds kDeletedDuration{1500};
    // How long each notice stays up before it ends on its own.
    struct NoticeDurations {
        std::chrono::milliseconds saved = kSavedDuration;
        std::chrono::milliseconds deleted = kDeletedDuration;
    };

    GalleryFullScreenVM(const std::optional<QUrl>& currentUrl,
                        std::shared_ptr<GalleryServiceProtocol> galleryService, QObject* parent = nullptr);

    int currentUrlIndex() const { return currentUrlIndex_; }
    const QList<QUrl>& allUrl() const { return allUrl_->urls(); }
    GalleryFilesModel* allUrlModel() const { return allUrl_; }
    bool showSavedAlert() const { return showSavedAlert_; }
    void setShowSavedAlert(bool value);
    bool showDeletedAlert() const { return showDeletedAlert_; }
    std::optional<QUrl> currentUrl() const;
    QUrl currentUrlValue() const { return currentUrl().value_or(QUrl()); }
    bool hasCurrent() const { return !allUrl().isEmpty(); }
    int currentType() const;
    QUrl currentPicture() const;
    bool canGoPrevious() const { return hasCurrent() && currentUrlIndex_ - 1 >= 0; }
    bool canGoNext() const { return currentUrlIndex_ + 1 < allUrl().size(); }
    int deletedType() const { return deletedType_; }
    qint64 currentProductId() const;

    // The times above unless changed: a test that works a notice's own buttons on a loaded machine holds
    // the notice up for as long as it needs. Raised notices keep the time they were raised with.
    void setNoticeDurations(const NoticeDurations& durations) { noticeDurations_ = durations; }

    Q_INVOKABLE void selectUrl(const QUrl& url);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void deleteFile();
    Q_INVOKABLE void savePhotoToDownloads();

signals:
    void currentChanged();
    void showSavedAlertChanged();
    void showDeletedAlertChanged();

private:
    void setCurrentUrlIndex(int index);
    void setShowDeletedAlert(bool value);
    void raise(bool saved, std::chrono::milliseconds duration);

    int currentUrlIndex_ = 0;
    GalleryFilesModel* allUrl_;
    bool showSavedAlert_ = false;
    bool showDeletedAlert_ = false;
    int deletedType_ = 0;
    std::shared_ptr<GalleryServiceProtocol> galleryService_;
    NoticeDurations noticeDurations_;
};

} // namespace velmora
