#pragma once

#include "app/catalogue/filters/FilterType.h"

#include <QString>
#include <QUuid>

namespace velmora {

// One filter of a store request. For category and designer the value is names joined by ",".
struct ProductFilter {
    QUuid id;
    FilterType filter = FilterType::category;
    QString value;

    static ProductFilter make(FilterType filter, QString value) {
        return ProductFilter{QUuid::createUuid(), filter, std::move(value)};
    }
};

} // namespace velmora
