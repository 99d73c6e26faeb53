#pragma once

#include "app/catalogue/filters/ProductFilter.h"
#include "app/shared/StoreProductModel.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// Narrows and orders the cached listing the way the server does for a live request, so that a look list
// served from the cache matches what the filter panel asked for. The order returned is the reverse of
// what the user sees: the caller reverses it before showing it. Category names are turned into group
// ids through the server filters stored in the cache; without them a category filter is skipped.
QList<StoreProductModel> filterAndSortCachedProducts(const QList<StoreProductModel>& products,
                                                     const QList<ProductFilter>& filters,
                                                     const std::optional<QString>& sortBy);

// Listing dates compare as text by Unicode scalar values after canonical normalisation, never as dates.
bool tryonStartLess(const QString& a, const QString& b);

} // namespace velmora
