/*
 * Keeps the catalogue's filters, products and total count in the user defaults. The two records
 * pass through one pair of templates that turn them into JSON and back, while the count is stored
 * as a number.
 */
#include "app/catalogue/CatalogueStorage.h"

#include "platform/foundation/UserDefaults.h"

#include <QDebug>

namespace velmora::CatalogueStorage {

namespace {

using platform::UserDefaults;

template <typename T> std::optional<T> readRecord(const QString& key) {
    const QByteArray data = UserDefaults::standard().dataForKey(key);
    // Null data counts as nothing stored and is not logged.
    if (data.isNull())
        return std::nullopt;
    QString error;
    // Data that does not decode also gives nullopt, but with a warning; it stays stored until the
    // next save under that key.
    auto record = json::decode<T>(data, &error);
    if (!record)
        qWarning().noquote() << "getItem(_:)" << key << error;
    return record;
}

template <typename T> void saveRecord(const T& record, const QString& key) {
    UserDefaults::standard().set(key, json::encode(record));
}

} // namespace

std::optional<ServerFiltersModel> serverFilters() {
    return readRecord<ServerFiltersModel>(cachedServerFiltersKey);
}

void saveServerFilters(const ServerFiltersModel& filters) {
    saveRecord(filters, cachedServerFiltersKey);
}

std::optional<QList<StoreProductModel>> cachedProducts() {
    return readRecord<QList<StoreProductModel>>(cachedProductsKey);
}

void saveCachedProducts(const QList<StoreProductModel>& products) {
    saveRecord(products, cachedProductsKey);
}

qint64 totalCountInDB() {
    return UserDefaults::standard().integerForKey(totalCountInDBKey);
}

void setTotalCountInDB(qint64 count) {
    UserDefaults::standard().set(totalCountInDBKey, count);
}

} // namespace velmora::CatalogueStorage
