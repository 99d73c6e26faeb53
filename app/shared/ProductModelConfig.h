/*
 * Carries a look's augmented-reality settings between JSON and a record of optional members, using
 * the same nine key names in both directions. ProductModel holds the record as an optional and
 * takes for_ar and lens_id from it, where an unset value ends up as false or as the empty text.
 */
#pragma once

#include "app/core/rest/JsonFields.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// A look's augmented-reality settings; every key may be absent or null.
struct ProductModelConfig {
    std::optional<QString> camera_type;
    std::optional<QString> date_published;
    std::optional<bool> is_accessible;
    std::optional<QString> nft_link;
    std::optional<bool> for_ar;
    std::optional<QString> lens_id;
    // An unset list and an empty one are different states; test has_value() before reading the
    // ids.
    std::optional<QList<qint64>> groups;
    std::optional<qint64> nft_id;
    std::optional<bool> for_camera;

    // A new member needs a line here and one in toJson() with the same key, or its value is lost
    // between reading and writing.
    static ProductModelConfig fromJson(const json::Json& object, const std::string& path) {
        ProductModelConfig c;
        c.camera_type = json::optional<QString>(object, "camera_type", path);
        c.date_published = json::optional<QString>(object, "date_published", path);
        c.is_accessible = json::optional<bool>(object, "is_accessible", path);
        c.nft_link = json::optional<QString>(object, "nft_link", path);
        c.for_ar = json::optional<bool>(object, "for_ar", path);
        c.lens_id = json::optional<QString>(object, "lens_id", path);
        c.groups = json::optional<QList<qint64>>(object, "groups", path);
        c.nft_id = json::optional<qint64>(object, "nft_id", path);
        c.for_camera = json::optional<bool>(object, "for_camera", path);
        return c;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "camera_type", camera_type);
        json::put(o, "date_published", date_published);
        json::put(o, "is_accessible", is_accessible);
        json::put(o, "nft_link", nft_link);
        json::put(o, "for_ar", for_ar);
        json::put(o, "lens_id", lens_id);
        json::put(o, "groups", groups);
        json::put(o, "nft_id", nft_id);
        json::put(o, "for_camera", for_camera);
        return o;
    }
};
VELMORA_JSON_RECORD(ProductModelConfig)

} // namespace velmora
