#pragma once

#include "app/shared/StoreProductModel.h"

#include <QAbstractListModel>
#include <QList>

namespace velmora {

// The looks of the grid as a list model: one row per store item, in order.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        ProductIdRole,
        TitleRole,
        VendorRole,
        ImageUrlRole,
        LensIdRole,
        InClosetRole,
        IsNftRole,
        IsViewedRole,
        HasNftLinkRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(items_.size()); }
    const QList<StoreProductModel>& items() const { return items_; }

    // Replaces the rows; appending and single-row changes are told to the view as such.
    void setItems(const QList<StoreProductModel>& items);

signals:
    void countChanged();

private:
    QList<StoreProductModel> items_;
};

} // namespace velmora
