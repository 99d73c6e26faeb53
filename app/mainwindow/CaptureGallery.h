#pragma once

// The gallery storage the captures write through. Until the gallery's own header is part of the
// application, the same interface is declared here.
#if __has_include("app/gallery/GalleryServiceProtocol.h")
#include "app/gallery/GalleryServiceProtocol.h"
#else
#include "app/core/CustomError.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace velmora {

class GalleryServiceProtocol {
public:
    using Completion = std::function<void(const Result<bool>&)>;

    virtual ~GalleryServiceProtocol() = default;
    virtual void savePhoto(const QImage& image, Completion completion = {}) = 0;
    virtual std::optional<QList<QUrl>> getFilesUrls() = 0;
    virtual void deleteFile(const QUrl& url, Completion completion = {}) = 0;
    virtual std::optional<QUrl> createVideoUrl() = 0;
};

} // namespace velmora
#endif
