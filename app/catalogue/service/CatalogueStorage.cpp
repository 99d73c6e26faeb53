/*
 * Reads and writes the catalogue's persistent records, with the server filters and the product
 * list going through the shared cache as whole values under fixed keys.
 */
#include "app/catalogue/service/CatalogueStorage.h"

#include "app/core/rest/Cacher.h"
#include "platform/foundation/UserDefaults.h"

namespace velmora::CatalogueStorage {

std::optional<ServerFiltersModel> serverFilters() {
    return Cacher::shared().getItem<ServerFiltersModel>(cachedServerFiltersKey);
}

void saveServerFilters(const ServerFiltersModel& filters) {
    // A save replaces the whole record; the explicit optional matches the item type that the cache
    // call takes.
    Cacher::shared().saveItem(std::optional<ServerFiltersModel>(filters), cachedServerFiltersKey);
}

std::optional<QList<StoreProductModel>> cachedProducts() {
    return Cacher::shared().getItem<QList<StoreProductModel>>(cachedProductsKey);
}

void saveCachedProducts(const QList<StoreProductModel>& products) {
    Cacher::shared().saveItem(std::optional<QList<StoreProductModel>>(products), cachedProductsKey);
}

qint64 totalCountInDB() {
    // The count is a plain integer that bypasses the cache, so it is saved separately from the
    // product list it belongs to.
    return platform::UserDefaults::standard().integerForKey(totalCountInDBKey);
}

void setTotalCountInDB(qint64 count) {
    platform::UserDefaults::standard().set(totalCountInDBKey, count);
}

} // namespace velmora::CatalogueStorage
