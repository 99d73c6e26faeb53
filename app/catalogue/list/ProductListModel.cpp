/*
 * Keeps a copy of the store items and serves their fields to the grid by role, under the names
 * roleNames gives to QML. setItems compares the new list with the old one to choose how to
 * announce it: as changed rows plus an insertion at the end, or else as a full reset.
 */
#include "app/catalogue/list/ProductListModel.h"

namespace velmora {

int ProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const StoreProductModel& item = items_[index.row()];
    switch (role) {
    case ItemIdRole:
        return item.id;
    case ProductIdRole:
        return item.product.id;
    case TitleRole:
    case Qt::DisplayRole:
        return item.product.title;
    case VendorRole:
        return item.product.vendor;
    case ImageUrlRole:
        return item.product.image.displayImageURL();
    case LensIdRole:
        return item.product.lensId();
    case InClosetRole:
        return item.product.isInCloset;
    case IsNftRole:
        return item.product.isNFT;
    case IsViewedRole:
        return item.product.isViewed.value_or(false);
    case HasNftLinkRole:
        // A missing config, a missing link and an empty link all give false.
        return item.product.config && !item.product.config->nft_link.value_or(QString()).isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProductListModel::roleNames() const {
    return {{ItemIdRole, "itemId"},        {ProductIdRole, "productId"}, {TitleRole, "title"},
            {VendorRole, "vendor"},        {ImageUrlRole, "imageUrl"},   {LensIdRole, "lensId"},
            {InClosetRole, "inCloset"},    {IsNftRole, "isNft"},         {IsViewedRole, "isViewed"},
            {HasNftLinkRole, "hasNftLink"}};
}

namespace {

bool sameRow(const StoreProductModel& a, const StoreProductModel& b) {
    // Both ids must match for a row to count as the same look; other fields may differ.
    return a.id == b.id && a.product.id == b.product.id;
}

} // namespace

void ProductListModel::setItems(const QList<StoreProductModel>& items) {
    const qsizetype old = items_.size();
    // A shorter list rules out a kept prefix at once, which also keeps items[i] in range below. An
    // empty model counts as kept, so its first fill is an insertion.
    bool prefixKept = items.size() >= old;
    for (qsizetype i = 0; prefixKept && i < old; ++i)
        prefixKept = sameRow(items_[i], items[i]);

    if (prefixKept) {
        // Same looks at the front: report changed rows and appended ones, so the grid keeps its place.
        for (qsizetype i = 0; i < old; ++i) {
            if (items_[i].product.isInCloset != items[i].product.isInCloset ||
                items_[i].product.isViewed != items[i].product.isViewed) {
                items_[i] = items[i];
                emit dataChanged(index(int(i)), index(int(i)));
            } else {
                items_[i] = items[i];
            }
        }
        if (items.size() > old) {
            // The last row is inclusive: going from 2 items to 5 inserts rows 2 to 4.
            beginInsertRows({}, int(old), int(items.size() - 1));
            for (qsizetype i = old; i < items.size(); ++i)
                items_.append(items[i]);
            endInsertRows();
            emit countChanged();
        }
        return;
    }
    // Reached when the list shrank or a row at the front changed its identity, e.g. from [A, B] to
    // [B].
    beginResetModel();
    items_ = items;
    endResetModel();
    if (items_.size() != old)
        emit countChanged();
}

} // namespace velmora
