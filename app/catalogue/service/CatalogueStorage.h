#pragma once

#include "app/catalogue/filters/ServerFiltersModel.h"
#include "app/shared/StoreProductModel.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// What the catalogue keeps in the standard user defaults across restarts. The keys are the ones the
// rest of the application knows (logout removes "cachedProductsKey").
namespace CatalogueStorage {

inline const QString cachedProductsKey = QStringLiteral("cachedProductsKey");
inline const QString cachedServerFiltersKey = QStringLiteral("cachedServerFiltersKey");
inline const QString totalCountInDBKey = QStringLiteral("totalCountInDB");

// A stored record that does not decode counts as none (and is logged by the cache).
std::optional<ServerFiltersModel> serverFilters();
void saveServerFilters(const ServerFiltersModel& filters);
std::optional<QList<StoreProductModel>> cachedProducts();
void saveCachedProducts(const QList<StoreProductModel>& products);
qint64 totalCountInDB();
void setTotalCountInDB(qint64 count);

} // namespace CatalogueStorage

} // namespace velmora
