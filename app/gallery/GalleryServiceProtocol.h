#pragma once

#include "app/core/rest/CustomError.h"
#include "platform/foundation/ContractNames.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace velmora {

// In-process notification posted on the main thread whenever the gallery folder changed.
inline const QString kUpdateGalleryNotification = contract::notification::updateGallery;

// The gallery's files: photos written here, video locations handed out, listing and deletion.
class GalleryServiceProtocol {
public:
    // Success always carries true.
    using Completion = std::function<void(const Result<bool>&)>;

    virtual ~GalleryServiceProtocol() = default;

    // Returns at once; the JPEG is written on a background thread, then the completion and
    // "updateGallery" follow on the main thread.
    virtual void savePhoto(const QImage& image, Completion completion = {}) = 0;
    // Newest first; nothing when the folder does not exist yet or cannot be read.
    virtual std::optional<QList<QUrl>> getFilesUrls() = 0;
    virtual void deleteFile(const QUrl& url, Completion completion = {}) = 0;
    // Where a new video (and its preview beside it) would go now; creates the folder, never the file.
    virtual std::optional<QUrl> createVideoUrl() = 0;
    // Moves a finished video file into the gallery under a free name (never replacing a capture) and
    // writes its preview beside it; the video's address, or why it could not be stored. The name ends in
    // ".mp4" unless the file is a ".webm" or ".mkv" recording, which keeps its ending.
    virtual Result<QUrl> addVideo(const QString& file, const QByteArray& previewData) = 0;
};

} // namespace velmora
