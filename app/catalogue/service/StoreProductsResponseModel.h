/*
 * Holds one page of store items with the overall count and maps both to and from JSON under the
 * same two keys.
 */
#pragma once

#include "app/core/rest/JsonFields.h"
#include "app/shared/StoreProductModel.h"

#include <QList>

namespace velmora {

// One page of the store listing; count is the total over all pages.
struct StoreProductsResponseModel {
    // This is not the size of items: a page of 20 out of 300 has a count of 300, so paging has to
    // compare it with all the items loaded so far.
    qint64 count = 0;
    QList<StoreProductModel> items;

    static StoreProductsResponseModel fromJson(const json::Json& object, const std::string& path) {
        StoreProductsResponseModel r;
        r.count = json::required<qint64>(object, "count", path);
        r.items = json::required<QList<StoreProductModel>>(object, "items", path);
        return r;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "count", count);
        json::put(o, "items", items);
        return o;
    }
};
VELMORA_JSON_RECORD(StoreProductsResponseModel)

} // namespace velmora
