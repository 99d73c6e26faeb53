/*
 * Filters and orders a list of looks already in memory, without a request. The filters run in
 * turn, each on what the one before kept, so a look must pass them all, while the comma-separated
 * pieces within one filter are alternatives. Order is settled last, by tryonStart or by plain
 * reversal.
 */
#include "app/catalogue/service/CachedProductsFilter.h"

#include "app/catalogue/service/CatalogueStorage.h"

#include <QSet>
#include <algorithm>

namespace velmora {

namespace {

// "a,,b," gives "a" and "b"; spaces around a piece are kept and count in comparisons.
QStringList nonEmptyPieces(const QString& value) {
    return value.split(u',', Qt::SkipEmptyParts);
}

QList<StoreProductModel> keepCategory(const QList<StoreProductModel>& products, const QString& value) {
    const auto stored = CatalogueStorage::serverFilters();
    if (!stored || stored->groups.isEmpty())
        return products;
    const QStringList pieces = nonEmptyPieces(value);
    // A value without pieces is no restriction, but pieces that match no stored group leave `ids`
    // empty, and then nothing is kept.
    if (pieces.isEmpty())
        return products;
    QSet<qint64> ids;
    for (const QString& piece : pieces) {
        if (auto id = stored->groupId(piece))
            ids.insert(*id);
    }
    QList<StoreProductModel> kept;
    for (const auto& item : products) {
        const auto& config = item.product.config;
        // A look without group data cannot match a category and is dropped.
        if (!config || !config->groups)
            continue;
        if (std::any_of(config->groups->begin(), config->groups->end(),
                        [&](qint64 g) { return ids.contains(g); }))
            kept.append(item);
    }
    return kept;
}

QList<StoreProductModel> keepDesigner(const QList<StoreProductModel>& products, const QString& value) {
    const QStringList pieces = nonEmptyPieces(value);
    if (pieces.isEmpty())
        return products;
    QList<StoreProductModel> kept;
    for (const auto& item : products) {
        if (pieces.contains(item.product.vendor, Qt::CaseSensitive))
            kept.append(item);
    }
    return kept;
}

} // namespace

bool tryonStartLess(const QString& a, const QString& b) {
    if (a == b)
        return false;
    // NFC makes composed and decomposed forms of a letter equal. Comparing UCS-4 gives code point
    // order: U+1F600 comes after U+FF01, though its first UTF-16 unit, D83D, is smaller than FF01.
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

QList<StoreProductModel> filterAndSortCachedProducts(const QList<StoreProductModel>& products,
                                                     const QList<ProductFilter>& filters,
                                                     const std::optional<QString>& sortBy) {
    QList<StoreProductModel> result = products;
    for (const auto& f : filters) {
        if (f.filter == FilterType::category)
            result = keepCategory(result, f.value);
        else if (f.filter == FilterType::designer)
            result = keepDesigner(result, f.value);
    }

    if (!sortBy) {
        std::reverse(result.begin(), result.end());
    } else if (*sortBy == QLatin1String("tryon_start_asc")) {
        // Latest first here; the caller's reversal shows the oldest first.
        std::stable_sort(result.begin(), result.end(),
                         [](const StoreProductModel& a, const StoreProductModel& b) {
                             // Swapped arguments turn "less" into descending order; the stable
                             // sort leaves equal starts in their incoming order.
                             return tryonStartLess(b.tryonStart, a.tryonStart);
                         });
    } else {
        std::stable_sort(result.begin(), result.end(),
                         [](const StoreProductModel& a, const StoreProductModel& b) {
                             return tryonStartLess(a.tryonStart, b.tryonStart);
                         });
    }
    return result;
}

} // namespace velmora
