#pragma once

#include "app/catalogue/filters/ProductFilter.h"
#include "app/catalogue/filters/ServerFiltersModel.h"
#include "app/catalogue/service/ProductsResponseModel.h"
#include "app/catalogue/service/StoreProductsResponseModel.h"
#include "app/core/rest/CustomError.h"

#include <QFuture>
#include <QList>
#include <functional>
#include <optional>

namespace velmora {

// The catalogue's REST client as its view models hold it. Completions receive a decoded success on the
// main thread; the asynchronous forms give futures fulfilled on the main thread.
class ProductsServiceProtocol {
public:
    virtual ~ProductsServiceProtocol() = default;

    virtual void checkIfProductStoreOutdated(std::function<void(Result<bool>)> completion) = 0;
    virtual void fetchProducts(qint64 skip, qint64 limit, const std::optional<QList<ProductFilter>>& filterBy,
                               const std::optional<QString>& sortBy,
                               std::function<void(Result<StoreProductsResponseModel>)> completion) = 0;
    virtual void fetchNftProducts(qint64 skip, qint64 limit, qint64 nftId,
                                  std::function<void(Result<StoreProductsResponseModel>)> completion) = 0;
    virtual void fetchFilters(std::function<void(Result<ServerFiltersModel>)> completion) = 0;

    virtual QFuture<Result<ProductsResponseModel>> fetchClosetProducts(qint64 skip, qint64 limit) = 0;
    virtual QFuture<Result<bool>> likeProduct(qint64 id) = 0;
    virtual QFuture<Result<bool>> dislikeProduct(qint64 id) = 0;
};

} // namespace velmora
