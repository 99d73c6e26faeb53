/*
 * Converts one content entry of a look to and from JSON, asking for its three keys as required
 * where ProductModelConfig asks for optional ones.
 */
#pragma once

#include "app/core/rest/JsonFields.h"

#include <QString>

namespace velmora {

// One content file of a look.
struct ProductModelContents {
    // The zero holds only for a record built in code; fromJson() overwrites it with the value it
    // read.
    qint64 priority = 0;
    QString content_type;
    QString content_file;

    static ProductModelContents fromJson(const json::Json& object, const std::string& path) {
        ProductModelContents c;
        c.priority = json::required<qint64>(object, "priority", path);
        c.content_type = json::required<QString>(object, "content_type", path);
        c.content_file = json::required<QString>(object, "content_file", path);
        return c;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "priority", priority);
        json::put(o, "content_type", content_type);
        json::put(o, "content_file", content_file);
        return o;
    }
};
VELMORA_JSON_RECORD(ProductModelContents)

} // namespace velmora
