/*
 * Checks which change signals the list model sends when it is given a whole new list, and what its
 * roles return. The test always passes complete lists; the model has to work out by comparison
 * whether rows were added, altered or replaced.
 */
#include "app/catalogue/list/ProductListModel.h"
#include "tests/catalogue/CatalogueItems.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velmora;

// The grid keeps its place when a page is appended or a heart changes; only a new list resets it.
TEST(ProductListModel, TellsTheViewWhatChanged) {
    ProductListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QList<StoreProductModel> items = test::storeItems(1, 3);
    model.setItems(items);
    items += test::storeItems(4, 2);
    model.setItems(items);
    // Filling the empty model counts as an insertion too. The second call adds two looks to three,
    // so its new rows are 3 to 4.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.last().at(1).toInt(), 3);
    EXPECT_EQ(inserted.last().at(2).toInt(), 4);

    items[1].product.isInCloset = true;
    model.setItems(items);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(model.data(model.index(1), ProductListModel::InClosetRole).toBool());

    // Looks 9 and 10 don't continue the list of 1 to 5, so this is the first and only reset so
    // far.
    model.setItems(test::storeItems(9, 2));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.count(), 2);

    StoreProductModel look = test::storeItem(20, true, "lens-x");
    // The image role puts the size before the file extension, so "look.jpeg" is asked for as
    // "look_1000x1000.jpeg".
    look.product.image.src = "https://cdn/look.jpeg";
    model.setItems({look});
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, ProductListModel::LensIdRole).toString(), "lens-x");
    EXPECT_EQ(model.data(row, ProductListModel::ImageUrlRole).toString(), "https://cdn/look_1000x1000.jpeg");
    EXPECT_EQ(model.roleNames().value(ProductListModel::ProductIdRole), "productId");
}
