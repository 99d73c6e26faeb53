#pragma once

#include "app/gallery/GalleryServiceProtocol.h"
#include "app/gallery/GalleryType.h"

#include <QFileInfo>
#include <QString>

namespace velmora {

// The only gallery service. It keeps nothing between calls: the folder's listing is the gallery, so every
// holder makes its own instance.
class GalleryService : public GalleryServiceProtocol {
public:
    // The gallery in the application's private Documents folder.
    GalleryService();
    // A gallery in another folder (tests, and a Documents folder that sits elsewhere).
    explicit GalleryService(QString galleryFolder);

    void savePhoto(const QImage& image, Completion completion = {}) override;
    std::optional<QList<QUrl>> getFilesUrls() override;
    void deleteFile(const QUrl& url, Completion completion = {}) override;
    std::optional<QUrl> createVideoUrl() override;
    Result<QUrl> addVideo(const QString& file, const QByteArray& previewData) override;

    // Documents/"Gallery"; empty when no Documents folder can be named.
    static QString defaultFolder();
    QString folder() const { return folder_; }

    // The name of a new capture now: "yyyy-MM-dd HH:mm:ss_#<product id>#.<extension>".
    static QString fileName(const QString& extension);
    // That name without the dot and extension; a second capture of the same name gets "_2", and so on.
    static QString nameBase();

    // Whether the listing shows a file: folders and non-empty readable files.
    static bool isListable(const QFileInfo& info);
    // Whether `candidate` is the preview `video` wrote beside itself (its name and PNG content).
    static bool isPreviewOf(const QUrl& video, const QUrl& candidate);

private:
    // Creates the folder when nothing lies at its path; the error text when that fails.
    std::optional<QString> ensureFolder() const;

    QString folder_;
};

} // namespace velmora
