#pragma once

#include "app/catalogue/service/ProductsServiceProtocol.h"
#include "app/core/rest/Networker.h"

#include <memory>

namespace velmora {

// The catalogue's client of the REST API: every request is a GET with the standard headers and no body.
// It keeps no state but its HTTP client and never retries; a failed completion-based request is logged
// here before the completion hears of it.
class ProductsService : public ProductsServiceProtocol {
public:
    explicit ProductsService(std::shared_ptr<NetworkerProtocol> networker);

    void checkIfProductStoreOutdated(std::function<void(Result<bool>)> completion) override;
    void fetchProducts(qint64 skip, qint64 limit, const std::optional<QList<ProductFilter>>& filterBy,
                       const std::optional<QString>& sortBy,
                       std::function<void(Result<StoreProductsResponseModel>)> completion) override;
    void fetchNftProducts(qint64 skip, qint64 limit, qint64 nftId,
                          std::function<void(Result<StoreProductsResponseModel>)> completion) override;
    void fetchFilters(std::function<void(Result<ServerFiltersModel>)> completion) override;

    QFuture<Result<ProductsResponseModel>> fetchClosetProducts(qint64 skip, qint64 limit) override;
    QFuture<Result<bool>> likeProduct(qint64 id) override;
    QFuture<Result<bool>> dislikeProduct(qint64 id) override;

private:
    template <typename T, typename V>
    void send(const char* operation, const QString& path, const QueryItems& query,
              std::function<void(Result<V>)> completion, std::function<V(const T&)> pick);
    QFuture<Result<bool>> sendIgnoringBody(const QString& path);

    std::shared_ptr<NetworkerProtocol> networker;
};

} // namespace velmora
