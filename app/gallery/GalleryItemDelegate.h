#pragma once

#include <QUrl>

namespace velmora {

// What a collection item asks of its owner for the file it shows.
class GalleryItemDelegate {
public:
    virtual ~GalleryItemDelegate() = default;
    virtual void previewItem(const QUrl& url) = 0;
    virtual void downloadItem(const QUrl& url) = 0;
    virtual void deleteItem(const QUrl& url) = 0;
};

} // namespace velmora
