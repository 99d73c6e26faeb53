/*
 * Holds a closet page and maps it to and from JSON, reading as required the same two keys that it
 * writes, so that its own output can be read back.
 */
#pragma once

#include "app/core/rest/JsonFields.h"
#include "app/shared/ProductModel.h"

#include <QList>

namespace velmora {

// One page of the closet: products, not store items.
struct ProductsResponseModel {
    qint64 count = 0;
    QList<ProductModel> items;

    static ProductsResponseModel fromJson(const json::Json& object, const std::string& path) {
        ProductsResponseModel r;
        // Both keys are asked for as required, so the zero and the empty list above are only
        // starting values and do not stand in for absent keys.
        r.count = json::required<qint64>(object, "count", path);
        r.items = json::required<QList<ProductModel>>(object, "items", path);
        return r;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "count", count);
        json::put(o, "items", items);
        return o;
    }
};
VELMORA_JSON_RECORD(ProductsResponseModel)

} // namespace velmora
