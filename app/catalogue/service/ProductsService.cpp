/*
 * Sends the catalogue's requests through the HTTP client it was given and shapes the answers for
 * the callers. Listing, filter and freshness calls share one helper that decodes, logs failures
 * and calls a completion. The closet, like and dislike calls return futures instead and pass
 * errors on without logging them here. Paths and query items for listings and likes come from the
 * request builders.
 */
#include "app/catalogue/service/ProductsService.h"

#include "app/catalogue/service/ProductStoreOutdatedResponseModel.h"
#include "app/catalogue/service/ProductsRequestBuilders.h"
#include "platform/foundation/Log.h"

namespace velmora {

ProductsService::ProductsService(std::shared_ptr<NetworkerProtocol> networker)
    : networker(std::move(networker)) {}

// T is the type decoded from the body and V is what the caller receives; pick turns one into the
// other. Callers name both types because V cannot be deduced from a lambda passed for a
// std::function.
template <typename T, typename V>
void ProductsService::send(const char* operation, const QString& path, const QueryItems& query,
                           std::function<void(Result<V>)> completion, std::function<V(const T&)> pick) {
    // The name is copied into a string because the reply arrives after this call has returned.
    const QString name = QString::fromUtf8(operation);
    networker->get<T>(
        makeApiURL(path, query), HttpMethod::get, defaultApiHeaders(), std::nullopt,
        [this, name, completion = std::move(completion), pick = std::move(pick)](Result<T> result) {
            if (result) {
                // An empty completion is allowed: the request is still sent and a failure is still
                // logged, but pick does not run.
                if (completion)
                    completion(Result<V>::success(pick(result.value())));
                return;
            }
            Log::error("ProductsService", name, {result.error().description()});
            if (completion)
                completion(Result<V>::failure(CustomError::custom(result.error().text)));
        });
}

void ProductsService::checkIfProductStoreOutdated(std::function<void(Result<bool>)> completion) {
    send<ProductStoreOutdatedResponseModel, bool>(
        "checkIfProductStoreOutdated(completion:)", QStringLiteral("user/is_out_of_date_fetched/"),
        std::nullopt, std::move(completion),
        [](const ProductStoreOutdatedResponseModel& r) { return r.isOutOfDate; });
}

void ProductsService::fetchProducts(qint64 skip, qint64 limit,
                                    const std::optional<QList<ProductFilter>>& filterBy,
                                    const std::optional<QString>& sortBy,
                                    std::function<void(Result<StoreProductsResponseModel>)> completion) {
    // The category names are resolved here, before sending, so filters saved while the request is
    // under way do not affect it.
    const ApiRequest request = makeStoreProductsRequest(skip, limit, filterBy, sortBy);
    send<StoreProductsResponseModel, StoreProductsResponseModel>(
        "fetchProducts(skip:limit:filterBy:sortBy:completion:)", request.path, request.queryItems,
        std::move(completion), [](const StoreProductsResponseModel& r) { return r; });
}

void ProductsService::fetchNftProducts(qint64 skip, qint64 limit, qint64 nftId,
                                       std::function<void(Result<StoreProductsResponseModel>)> completion) {
    const ApiRequest request = makeNftProductsRequest(skip, limit, nftId);
    send<StoreProductsResponseModel, StoreProductsResponseModel>(
        "fetchNftProducts(skip:limit:nftId:completion:)", request.path, request.queryItems,
        std::move(completion), [](const StoreProductsResponseModel& r) { return r; });
}

// The answer is only handed to the completion. It has to be saved through CatalogueStorage before
// category names can be resolved in later store requests.
void ProductsService::fetchFilters(std::function<void(Result<ServerFiltersModel>)> completion) {
    send<ServerFiltersModel, ServerFiltersModel>(
        "fetchFilters(completion:)", QStringLiteral("products/store/filters"), std::nullopt,
        std::move(completion), [](const ServerFiltersModel& r) { return r; });
}

QFuture<Result<ProductsResponseModel>> ProductsService::fetchClosetProducts(qint64 skip, qint64 limit) {
    const ApiRequest request = makeClosetRequest(skip, limit);
    // The client's future is returned as it is, so the caller sees the original error and has to
    // log it if a record is wanted.
    return networker->getAsync<ProductsResponseModel>(makeApiURL(request.path, request.queryItems),
                                                      HttpMethod::get, defaultApiHeaders(), std::nullopt);
}

QFuture<Result<bool>> ProductsService::sendIgnoringBody(const QString& path) {
    // The untyped call yields raw bytes, so a reply with an empty or unexpected body still counts
    // as success. The synchronous continuation runs in the thread that finishes the request, or at
    // once in the caller's if it has already finished, and adds no thread hop.
    return networker->getAsync(makeApiURL(path), HttpMethod::get, defaultApiHeaders(), std::nullopt)
        .then(QtFuture::Launch::Sync, [](Result<QByteArray> result) {
            return result ? Result<bool>::success(true) : Result<bool>::failure(result.error());
        });
}

QFuture<Result<bool>> ProductsService::likeProduct(qint64 id) {
    return sendIgnoringBody(likePath(id));
}

QFuture<Result<bool>> ProductsService::dislikeProduct(qint64 id) {
    return sendIgnoringBody(dislikePath(id));
}

} // namespace velmora
