/*
 * Turns the catalogue's paging, filter and sort choices into REST paths with ordered query items.
 * The store, collection and closet listings share one paging rule, and nothing is sent from here.
 * A store request with a category filter also reads the stored server filters, so its result
 * depends on what was saved before the call.
 */
#include "app/catalogue/service/ProductsRequestBuilders.h"

#include "app/catalogue/service/CatalogueStorage.h"

namespace velmora {

namespace {

// Values that would change nothing are left out: skip 0 and limit 20 give only limit=20, while
// skip 40 and limit 20 give both. A limit of 0 or less means that no limit is sent.
QList<QueryItem> pagingItems(qint64 skip, qint64 limit) {
    QList<QueryItem> items;
    if (skip >= 1)
        items.append({QStringLiteral("skip"), QString::number(skip)});
    if (limit > 0)
        items.append({QStringLiteral("limit"), QString::number(limit)});
    return items;
}

// The pointer refers into the caller's list, so it holds only while that list lives unchanged.
// Later filters of the same kind are ignored.
const ProductFilter* firstOfKind(const QList<ProductFilter>& filters, FilterType kind) {
    for (const auto& f : filters) {
        if (f.filter == kind)
            return &f;
    }
    return nullptr;
}

} // namespace

ApiRequest makeStoreProductsRequest(qint64 skip, qint64 limit,
                                    const std::optional<QList<ProductFilter>>& filterBy,
                                    const std::optional<QString>& sortBy) {
    QList<QueryItem> items = pagingItems(skip, limit);
    if (filterBy && !filterBy->isEmpty()) {
        if (const ProductFilter* category = firstOfKind(*filterBy, FilterType::category);
            category && !category->value.isEmpty()) {
            // Names become group ids through the stored server filters; unknown names add nothing.
            const auto stored = CatalogueStorage::serverFilters();
            if (stored && !stored->groups.isEmpty()) {
                // Each known name adds its own group item: two names with ids 3 and 8 give group=3
                // and group=8. The pieces are looked up as split, with any spaces around the comma
                // kept.
                for (const QString& piece : category->value.split(u',')) {
                    if (auto id = stored->groupId(piece))
                        items.append({QStringLiteral("group"), QString::number(*id)});
                }
            }
        }
        if (const ProductFilter* designer = firstOfKind(*filterBy, FilterType::designer);
            designer && !designer->value.isEmpty())
            items.append({QStringLiteral("vendors"), designer->value});
        if (const ProductFilter* price = firstOfKind(*filterBy, FilterType::minMaxPrice))
            items.append({QStringLiteral("price_range"), price->value});
    }
    // Sorting is sent even when the caller chose none, with this default in its place.
    items.append({QStringLiteral("sorting_by"), sortBy.value_or(QStringLiteral("tryon_start_desc"))});
    return {QStringLiteral("products/store"), items};
}

ApiRequest makeNftProductsRequest(qint64 skip, qint64 limit, qint64 nftId) {
    QList<QueryItem> items = pagingItems(skip, limit);
    items.append({QStringLiteral("group"), QString::number(nftId)});
    return {QStringLiteral("products/store"), items};
}

ApiRequest makeClosetRequest(qint64 skip, qint64 limit) {
    QList<QueryItem> items = pagingItems(skip, limit);
    // Without paging values the query is left unset rather than set to an empty list, so skip 0
    // and limit 0 request the bare path.
    return {QStringLiteral("products/closet/"), items.isEmpty() ? QueryItems() : QueryItems(items)};
}

QString likePath(qint64 id) {
    return QStringLiteral("products/%1/like").arg(id);
}

QString dislikePath(qint64 id) {
    return QStringLiteral("products/%1/dislike").arg(id);
}

} // namespace velmora
