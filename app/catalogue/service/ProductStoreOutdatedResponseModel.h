#pragma once

#include "app/core/rest/JsonFields.h"

namespace velmora {

// The freshness answer: false lets a cache-first load serve the cached listing.
struct ProductStoreOutdatedResponseModel {
    bool isOutOfDate = false;

    static ProductStoreOutdatedResponseModel fromJson(const json::Json& object, const std::string& path) {
        return {json::required<bool>(object, "is_out_of_date", path)};
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "is_out_of_date", isOutOfDate);
        return o;
    }
};
VELMORA_JSON_RECORD(ProductStoreOutdatedResponseModel)

} // namespace velmora
