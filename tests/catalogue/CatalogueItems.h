/*
 * Builds store items, lists of them and filter models in memory, so that a test can feed the
 * catalogue code without JSON or a server.
 */
#pragma once

#include "app/catalogue/filters/ServerFiltersModel.h"
#include "app/shared/StoreProductModel.h"

#include <QList>

namespace velmora::test {

// A store item built in code; forAr and lens decide whether the listing keeps it.
inline StoreProductModel storeItem(qint64 id, bool forAr = true, const QString& lens = QStringLiteral("lens"),
                                   const QString& tryonStart = QStringLiteral("2024-01-01")) {
    StoreProductModel s;
    // The store item and its product get the same id here; a test that must tell the two apart has
    // to change one.
    s.id = id;
    s.tryonStart = tryonStart;
    s.product.id = id;
    s.product.title = QStringLiteral("Look %1").arg(id);
    s.product.config = ProductModelConfig{};
    s.product.config->for_ar = forAr;
    // An empty lens leaves lens_id unset instead of storing an empty string.
    if (!lens.isEmpty())
        s.product.config->lens_id = lens;
    return s;
}

// Ids run upwards from firstId: storeItems(10, 3) gives 10, 11 and 12, and a count of 0 gives an
// empty list.
inline QList<StoreProductModel> storeItems(qint64 firstId, int count, bool forAr = true) {
    QList<StoreProductModel> list;
    for (int i = 0; i < count; ++i)
        list.append(storeItem(firstId + i, forAr));
    return list;
}

inline QList<qint64> idsOf(const QList<StoreProductModel>& list) {
    QList<qint64> ids;
    for (const auto& s : list)
        ids.append(s.id);
    return ids;
}

inline ServerFiltersModel filtersWithGroups(QList<FilterGroup> groups) {
    ServerFiltersModel f;
    f.groups = std::move(groups);
    return f;
}

} // namespace velmora::test
