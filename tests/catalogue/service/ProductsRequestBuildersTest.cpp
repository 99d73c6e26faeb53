/*
 * Checks the paths and query items that the request builders produce for the store, collectibles,
 * closet and votes. A table pairs offset, limit, filters and sort order with the exact items
 * expected, order included. Category names become group ids through the stored server filters, so
 * the store test fills the user defaults before it builds requests and clears them again for its
 * last check.
 */
#include "app/catalogue/service/ProductsRequestBuilders.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/catalogue/CatalogueItems.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A missing query and an empty one both give an empty list here, so a test that must tell them
// apart looks at the query itself.
QStringList items(const QueryItems& query) {
    QStringList out;
    if (query) {
        for (const auto& [k, v] : *query)
            out << k + "=" + v;
    }
    return out;
}

} // namespace

TEST(ProductsRequestBuilders, StoreQueryItemsInOrder) {
    using F = FilterType;
    auto f = [](F kind, const char* value) { return ProductFilter::make(kind, value); };
    struct Row {
        qint64 skip, limit;
        std::optional<QList<ProductFilter>> filters;
        std::optional<QString> sortBy;
        QStringList expected;
    };
    // A zero offset or limit is left out, and a missing sort order becomes "tryon_start_desc".
    // Names keep their order and repeats: "B,A,B" gives 9, 3, 9. They must match exactly, so "a,
    // A" gives nothing. An empty designer adds no item, but an empty price range does. Of two
    // category filters the first counts, and a sort filter in the list is ignored.
    const std::vector<Row> rows = {
        {0, 50, std::nullopt, std::nullopt, {"limit=50", "sorting_by=tryon_start_desc"}},
        {50,
         50,
         QList<ProductFilter>{},
         QString("tryon_start_asc"),
         {"skip=50", "limit=50", "sorting_by=tryon_start_asc"}},
        {0, 0, std::nullopt, std::nullopt, {"sorting_by=tryon_start_desc"}},
        {0,
         50,
         QList<ProductFilter>{f(F::category, "A,B"), f(F::designer, "Nord,Sud")},
         std::nullopt,
         {"limit=50", "group=3", "group=9", "vendors=Nord,Sud", "sorting_by=tryon_start_desc"}},
        {0,
         50,
         QList<ProductFilter>{f(F::category, "B,A,B")},
         std::nullopt,
         {"limit=50", "group=9", "group=3", "group=9", "sorting_by=tryon_start_desc"}},
        {0,
         50,
         QList<ProductFilter>{f(F::category, "a, A")},
         std::nullopt,
         {"limit=50", "sorting_by=tryon_start_desc"}},
        {0,
         50,
         QList<ProductFilter>{f(F::designer, ""), f(F::minMaxPrice, "")},
         std::nullopt,
         {"limit=50", "price_range=", "sorting_by=tryon_start_desc"}},
        {0,
         50,
         QList<ProductFilter>{f(F::category, "B"), f(F::category, "A"), f(F::sortBy, "x"),
                              f(F::minMaxPrice, "1-9")},
         std::nullopt,
         {"limit=50", "group=9", "price_range=1-9", "sorting_by=tryon_start_desc"}},
    };
    platform::UserDefaults::standard().removeAll();
    // "A" is listed twice, with ids 3 and 4. The rows expect 3, so the first entry of a name wins.
    CatalogueStorage::saveServerFilters(test::filtersWithGroups({{3, "A"}, {9, "B"}, {4, "A"}}));
    for (const auto& row : rows) {
        const ApiRequest r = makeStoreProductsRequest(row.skip, row.limit, row.filters, row.sortBy);
        EXPECT_EQ(r.path, "products/store");
        EXPECT_EQ(items(r.queryItems), row.expected);
    }

    // Without stored filters category names add nothing, and the request still goes out.
    platform::UserDefaults::standard().removeAll();
    EXPECT_EQ(items(makeStoreProductsRequest(0, 50, QList<ProductFilter>{f(F::category, "A")}, std::nullopt)
                        .queryItems),
              (QStringList{"limit=50", "sorting_by=tryon_start_desc"}));
}

TEST(ProductsRequestBuilders, CollectiblesClosetAndVotes) {
    const ApiRequest nft = makeNftProductsRequest(0, 50, 7);
    EXPECT_EQ(nft.path, "products/store");
    // Unlike the store request, this one has no default sort order.
    EXPECT_EQ(items(nft.queryItems), (QStringList{"limit=50", "group=7"}));

    EXPECT_EQ(items(makeClosetRequest(100, 50).queryItems), (QStringList{"skip=100", "limit=50"}));
    // With both numbers at zero there is nothing to send, and the query is absent rather than
    // empty.
    const ApiRequest empty = makeClosetRequest(0, 0);
    EXPECT_EQ(empty.path, "products/closet/");
    EXPECT_FALSE(empty.queryItems) << "no query part at all";

    EXPECT_EQ(likePath(42), "products/42/like");
    EXPECT_EQ(dislikePath(42), "products/42/dislike");
}
