#pragma once

#include "app/core/rest/JsonFields.h"
#include "app/shared/ProductModel.h"

#include <QMetaType>
#include <QString>
#include <cstddef>
#include <functional>

namespace velmora {

// One entry of the store listing. Its identity is id alone: equality and hashing ignore the rest.
struct StoreProductModel {
    qint64 id = 0;
    QString tryonStart;
    QString created;
    ProductModel product;

    // A closet look wears its product's id as the item's id, so that one identifier finds it in both lists.
    static StoreProductModel wrappingClosetProduct(const ProductModel& product) {
        return StoreProductModel{product.id, QString(), QString(), product};
    }

    friend bool operator==(const StoreProductModel& a, const StoreProductModel& b) { return a.id == b.id; }

    static StoreProductModel fromJson(const json::Json& object, const std::string& path) {
        StoreProductModel s;
        s.id = json::required<qint64>(object, "id", path);
        s.tryonStart = json::required<QString>(object, "tryon_start", path);
        s.created = json::required<QString>(object, "created", path);
        s.product = json::required<ProductModel>(object, "product", path);
        return s;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "id", id);
        json::put(o, "tryon_start", tryonStart);
        json::put(o, "created", created);
        json::put(o, "product", product);
        return o;
    }
};
VELMORA_JSON_RECORD(StoreProductModel)

inline std::size_t qHash(const StoreProductModel& item, std::size_t seed = 0) {
    return ::qHash(item.id, seed);
}

} // namespace velmora

template <> struct std::hash<velmora::StoreProductModel> {
    std::size_t operator()(const velmora::StoreProductModel& item) const {
        return std::hash<qint64>()(item.id);
    }
};

// Travels as the object of the lens notifications.
Q_DECLARE_METATYPE(velmora::StoreProductModel)
