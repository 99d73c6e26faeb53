/*
 * Checks how cached products are filtered and ordered, and how listing dates compare. Small
 * records from look() form one constant list; the filtering tests pass it to
 * filterAndSortCachedProducts and compare the ids that come back. Category filters carry names,
 * which are matched to group ids through the server filters kept in the standard UserDefaults. The
 * tests share that store, so those that filter products clear it before setting up their own
 * state.
 */
#include "app/catalogue/service/CachedProductsFilter.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Gives the listing and its product the same id. A nullopt for groups means a config without
// groups, unlike an empty list; with withConfig false there is no config at all and groups is
// ignored.
StoreProductModel look(qint64 id, const QString& tryonStart, const QString& vendor,
                       std::optional<QList<qint64>> groups, bool withConfig = true) {
    StoreProductModel s;
    s.id = id;
    s.tryonStart = tryonStart;
    s.product.id = id;
    s.product.vendor = vendor;
    if (withConfig) {
        s.product.config = ProductModelConfig{};
        s.product.config->groups = groups;
    }
    return s;
}

QList<qint64> ids(const QList<StoreProductModel>& list) {
    QList<qint64> out;
    for (const auto& s : list)
        out.append(s.id);
    return out;
}

// The cached list in its stored order; ids 3 and 4 share a listing date.
const QList<StoreProductModel> cached = {
    look(1, "2024-03-01", "Nord", QList<qint64>{3}),    look(2, "2024-01-15", "Sud", QList<qint64>{9}),
    look(3, "2024-02-01", "Nord", QList<qint64>{3, 9}), look(4, "2024-02-01", "Est", QList<qint64>{}),
    look(5, "2023-12-31", "Sud", std::nullopt),         look(6, "2024-04-01", "Nord", std::nullopt, false),
};

// Id 3 appears under two names, and "Coats" must still resolve to it.
ServerFiltersModel storedGroups() {
    ServerFiltersModel f;
    f.groups = {{3, "Coats"}, {9, "Hats"}, {3, "Duplicate Coats"}};
    return f;
}

} // namespace

TEST(CachedProductsFilter, SelectionAndOrderTable) {
    using F = FilterType;
    struct Row {
        const char* what;
        QList<ProductFilter> filters;
        std::optional<QString> sortBy;
        QList<qint64> returned; // before the caller's reversal
    };
    auto cat = [](const char* v) { return ProductFilter::make(F::category, v); };
    auto des = [](const char* v) { return ProductFilter::make(F::designer, v); };
    // Example for the row with both filters: "Coats,Hats" means groups 3 and 9 and keeps 1, 2 and
    // 3; "Nord" leaves 1 and 3; the ascending sort returns the later date first, so 1 (March)
    // precedes 3 (February).
    const std::vector<Row> rows = {
        {"no filter, no sort: reversed", {}, std::nullopt, {6, 5, 4, 3, 2, 1}},
        {"newest first: earliest returned first, ties keep order",
         {},
         QString("tryon_start_desc"),
         {5, 2, 3, 4, 1, 6}},
        {"oldest: latest returned first, ties keep order",
         {},
         QString("tryon_start_asc"),
         {6, 1, 3, 4, 2, 5}},
        {"empty sort text counts as newest first", {}, QString(""), {5, 2, 3, 4, 1, 6}},
        {"one category", {cat("Coats")}, std::nullopt, {3, 1}},
        {"two categories", {cat("Coats,Hats")}, std::nullopt, {3, 2, 1}},
        {"double comma is one", {cat("Coats,,Hats")}, std::nullopt, {3, 2, 1}},
        {"only commas: unchanged", {cat(",,")}, std::nullopt, {6, 5, 4, 3, 2, 1}},
        {"unknown name removes all", {cat("Boots")}, std::nullopt, {}},
        {"letter case counts", {cat("coats")}, std::nullopt, {}},
        {"blanks count", {cat(" Coats")}, std::nullopt, {}},
        {"designer", {des("Sud")}, std::nullopt, {5, 2}},
        {"two designers", {des("Sud,Est")}, QString("tryon_start_desc"), {5, 2, 4}},
        {"designer only commas: unchanged", {des(",")}, std::nullopt, {6, 5, 4, 3, 2, 1}},
        {"category and designer", {cat("Coats,Hats"), des("Nord")}, QString("tryon_start_asc"), {1, 3}},
        {"price and sort filters ignored",
         {ProductFilter::make(F::minMaxPrice, "1-2"), ProductFilter::make(F::sortBy, "x")},
         std::nullopt,
         {6, 5, 4, 3, 2, 1}},
    };
    // Save the groups after clearing: without them the category filter is skipped, and "Boots"
    // would return the whole list instead of nothing.
    platform::UserDefaults::standard().removeAll();
    CatalogueStorage::saveServerFilters(storedGroups());
    for (const auto& row : rows)
        EXPECT_EQ(ids(filterAndSortCachedProducts(cached, row.filters, row.sortBy)), row.returned)
            << row.what;

    for (const auto& row : rows)
        EXPECT_TRUE(filterAndSortCachedProducts({}, row.filters, row.sortBy).isEmpty()) << row.what;
}

// Applying "Coats" would leave 3 and 1. Getting 6 as well, a Nord product without a config, shows
// that only the designer filter ran.
TEST(CachedProductsFilter, CategoryIsSkippedWithoutStoredGroups) {
    const QList<ProductFilter> filters = {ProductFilter::make(FilterType::category, "Coats"),
                                          ProductFilter::make(FilterType::designer, "Nord")};
    platform::UserDefaults::standard().removeAll();
    EXPECT_EQ(ids(filterAndSortCachedProducts(cached, filters, std::nullopt)), (QList<qint64>{6, 3, 1}));

    // Stored filters that do not decode count as none.
    platform::UserDefaults::standard().set(CatalogueStorage::cachedServerFiltersKey,
                                           QByteArray("{\"groups\":1}"));
    EXPECT_EQ(ids(filterAndSortCachedProducts(cached, filters, std::nullopt)), (QList<qint64>{6, 3, 1}));

    // These filters decode, but with no groups in them they count the same as nothing stored.
    ServerFiltersModel noGroups;
    CatalogueStorage::saveServerFilters(noGroups);
    EXPECT_EQ(ids(filterAndSortCachedProducts(cached, filters, std::nullopt)), (QList<qint64>{6, 3, 1}));
}

// In UTF-16, U+1F600 begins with the unit D83D, which is below FF5E, so comparing unit by unit
// would give the opposite order.
TEST(CachedProductsFilter, DatesCompareByScalarValues) {
    EXPECT_TRUE(tryonStartLess("2024-01-01", "2024-01-02"));
    EXPECT_FALSE(tryonStartLess("2024-01-02", "2024-01-02"));
    // U+FF5E sorts before U+1F600 by scalar value, though its UTF-16 unit is larger than a surrogate.
    EXPECT_TRUE(tryonStartLess(QString::fromUcs4(U"\uff5e"), QString::fromUcs4(U"\U0001F600")));
    // Canonically equal texts are equal: precomposed e-acute and e + combining acute.
    EXPECT_FALSE(tryonStartLess(QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("e\xcc\x81")));
    // Equality needs false in both directions; one direction alone would also hold if the first
    // text sorted after the second.
    EXPECT_FALSE(tryonStartLess(QString::fromUtf8("e\xcc\x81"), QString::fromUtf8("\xc3\xa9")));
}
