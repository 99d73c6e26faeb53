#pragma once

#include "app/catalogue/filters/ProductFilter.h"
#include "app/core/rest/ApiEnvironment.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// A REST path with its query items in order; no list means no query part at all.
struct ApiRequest {
    QString path;
    QueryItems queryItems;
};

ApiRequest makeStoreProductsRequest(qint64 skip, qint64 limit,
                                    const std::optional<QList<ProductFilter>>& filterBy,
                                    const std::optional<QString>& sortBy);
ApiRequest makeNftProductsRequest(qint64 skip, qint64 limit, qint64 nftId);
ApiRequest makeClosetRequest(qint64 skip, qint64 limit);
QString likePath(qint64 id);
QString dislikePath(qint64 id);

} // namespace velmora
