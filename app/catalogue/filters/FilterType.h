/*
 * Maps each kind of filter to the key string a store request uses, and back again. The reverse
 * lookup compares against rawValue itself, so the strings are spelled in one place.
 */
#pragma once

#include <QString>
#include <optional>

namespace velmora {

// The kind of one store request filter; the raw values are the request keys.
enum class FilterType { category, designer, minMaxPrice, sortBy };

inline QString rawValue(FilterType type) {
    switch (type) {
    case FilterType::category:
        return QStringLiteral("groups");
    case FilterType::designer:
        return QStringLiteral("vendors");
    case FilterType::minMaxPrice:
        return QStringLiteral("price_range");
    case FilterType::sortBy:
        return QStringLiteral("sorting_by");
    }
    return {};
}

inline std::optional<FilterType> filterTypeFromRawValue(const QString& raw) {
    // A new enumerator must join this list too, or its key will not be recognised.
    for (FilterType t :
         {FilterType::category, FilterType::designer, FilterType::minMaxPrice, FilterType::sortBy}) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

} // namespace velmora
