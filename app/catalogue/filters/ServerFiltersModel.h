/*
 * Carries the server's filter choices between JSON and the application in both directions.
 * fromJson reads the record, the filter panel lists its vendor and group names, and toJson writes
 * it back. groupId turns a group's name, which is what a selection holds, into the group's id.
 */
#pragma once

#include "app/catalogue/filters/FilterGroup.h"
#include "app/core/rest/JsonFields.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// The filter choices the server offers; every key is required.
struct ServerFiltersModel {
    qint64 priceMin = 0;
    qint64 priceMax = 0;
    QList<QString> productType;
    QList<QString> vendor;
    // Groups with id and name, unlike the plain strings of group below; the two have separate JSON
    // keys.
    QList<FilterGroup> groups;
    QList<QString> deviceType;
    QList<QString> group;

    // The first group whose name is exactly the given text (case and accents count).
    std::optional<qint64> groupId(const QString& name) const {
        for (const auto& g : groups) {
            if (g.name == name)
                return g.id;
        }
        // An empty optional keeps an unknown name apart from a real id, even one of 0.
        return std::nullopt;
    }

    static ServerFiltersModel fromJson(const json::Json& object, const std::string& path) {
        ServerFiltersModel f;
        f.priceMin = json::required<qint64>(object, "price_min", path);
        f.priceMax = json::required<qint64>(object, "price_max", path);
        f.productType = json::required<QList<QString>>(object, "product_type", path);
        f.vendor = json::required<QList<QString>>(object, "vendor", path);
        f.groups = json::required<QList<FilterGroup>>(object, "groups", path);
        f.deviceType = json::required<QList<QString>>(object, "device_type", path);
        f.group = json::required<QList<QString>>(object, "group", path);
        return f;
    }
    // Writes the same seven keys fromJson reads; a key changed in one must change in the other.
    json::Json toJson() const {
        json::Json o = json::Json::object();
        json::put(o, "price_min", priceMin);
        json::put(o, "price_max", priceMax);
        json::put(o, "product_type", productType);
        json::put(o, "vendor", vendor);
        json::put(o, "groups", groups);
        json::put(o, "device_type", deviceType);
        json::put(o, "group", group);
        return o;
    }
};
VELMORA_JSON_RECORD(ServerFiltersModel)

} // namespace velmora
