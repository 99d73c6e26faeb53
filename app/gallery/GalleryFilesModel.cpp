/*
 * Serves a list of file urls to QML, one row per file. Only the urls are stored; data() derives
 * the kind, picture, product id and name from the url at each request. setUrls() replaces the list
 * as a whole through a model reset.
 */
#include "app/gallery/GalleryFilesModel.h"

#include "app/gallery/GalleryImageProvider.h"
#include "app/gallery/GalleryType.h"

namespace velmora {

void GalleryFilesModel::setUrls(const QList<QUrl>& urls) {
    const int before = count();
    beginResetModel();
    urls_ = urls;
    endResetModel();
    // Another list of the same length resets the model but leaves the count signal silent.
    if (before != count())
        emit countChanged();
}

int GalleryFilesModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QUrl GalleryFilesModel::pictureOf(const QUrl& url) {
    switch (galleryType(url)) {
    case GalleryType::Photo:
        return GalleryImageProvider::addressOf(url);
    case GalleryType::Video:
        return GalleryImageProvider::addressOf(galleryPreviewUrl(url));
    case GalleryType::Other:
        break;
    }
    return {};
}

QVariant GalleryFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const QUrl& url = urls_.at(index.row());
    switch (role) {
    case UrlRole:
        return url;
    case TypeRole:
        return int(galleryType(url));
    case PictureRole:
        return pictureOf(url);
    case ProductIdRole:
        return galleryProductId(url);
    case NameRole:
    case Qt::DisplayRole:
        return url.fileName();
    default:
        return {};
    }
}

// QML delegates bind to these names, so renaming one here breaks them.
QHash<int, QByteArray> GalleryFilesModel::roleNames() const {
    return {{UrlRole, "fileUrl"},
            {TypeRole, "fileType"},
            {PictureRole, "picture"},
            {ProductIdRole, "productId"},
            {NameRole, "fileName"}};
}

} // namespace velmora
