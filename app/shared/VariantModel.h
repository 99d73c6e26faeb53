#pragma once

#include "app/core/rest/JsonFields.h"

#include <QString>

namespace velmora {

// One variant of a look; the price stays text, as the server sends it.
struct VariantModel {
    qint64 id = 0;
    qint64 position = 0;
    QString price;

    static VariantModel fromJson(const json::Json& object, const std::string& path) {
        VariantModel v;
        v.id = json::required<qint64>(object, "id", path);
        v.position = json::required<qint64>(object, "position", path);
        v.price = json::required<QString>(object, "price", path);
        return v;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "id", id);
        json::put(o, "position", position);
        json::put(o, "price", price);
        return o;
    }
};
VELMORA_JSON_RECORD(VariantModel)

} // namespace velmora
