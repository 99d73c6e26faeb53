#pragma once

#include "app/core/rest/JsonFields.h"

#include <QString>

namespace velmora {

// One filter group (category): looks name its id in their configuration's groups.
struct FilterGroup {
    qint64 id = 0;
    QString name;

    static FilterGroup fromJson(const json::Json& object, const std::string& path) {
        FilterGroup g;
        g.id = json::required<qint64>(object, "id", path);
        g.name = json::required<QString>(object, "name", path);
        return g;
    }
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "id", id);
        json::put(o, "name", name);
        return o;
    }
};
VELMORA_JSON_RECORD(FilterGroup)

} // namespace velmora
