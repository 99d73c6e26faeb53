/*
 * Plays the products service for the tests: a request adds its name to one call log and leaves its
 * callback or promise in the queue for its kind, and nothing is answered until the test does so.
 * The test looks at the waiting request, then answers the oldest one with the static helper that
 * fits how the queue holds its reply. Callback answers run inside the helper call, while promise
 * answers travel through the future handed out earlier. The helpers take the front unchecked, so a
 * request must be waiting.
 */
#pragma once

#include "app/catalogue/service/ProductsServiceProtocol.h"

#include <QPromise>
#include <QString>
#include <deque>
#include <memory>

namespace velmora::test {

// Records every request in order and lets the test answer each one when it chooses.
class FakeProductsService : public ProductsServiceProtocol {
public:
    // Holds copies of the request's arguments, so they can be checked after the call has returned.
    // No filter list and an empty one remain distinguishable.
    struct StorePage {
        qint64 skip, limit;
        std::optional<QList<ProductFilter>> filterBy;
        std::optional<QString> sortBy;
        std::function<void(Result<StoreProductsResponseModel>)> completion;
    };
    struct NftPage {
        qint64 skip, limit, nftId;
        std::function<void(Result<StoreProductsResponseModel>)> completion;
    };
    struct ClosetPage {
        qint64 skip, limit;
        // Shared, because the entry must keep the promise alive after the fetch has returned its
        // future.
        std::shared_ptr<QPromise<Result<ProductsResponseModel>>> promise;
    };
    struct Vote {
        qint64 id;
        std::shared_ptr<QPromise<Result<bool>>> promise;
    };

    // Answering a request doesn't remove its name; a test that wants to look at later calls only
    // clears the list or skips the earlier entries.
    QStringList calls; // "check", "filters", "store", "nft", "closet", "like", "dislike"
    std::deque<std::function<void(Result<bool>)>> checks;
    std::deque<std::function<void(Result<ServerFiltersModel>)>> filters;
    std::deque<StorePage> storePages;
    std::deque<NftPage> nftPages;
    std::deque<ClosetPage> closetPages;
    std::deque<Vote> likes, dislikes;

    void checkIfProductStoreOutdated(std::function<void(Result<bool>)> completion) override {
        calls << "check";
        checks.push_back(std::move(completion));
    }
    void fetchProducts(qint64 skip, qint64 limit, const std::optional<QList<ProductFilter>>& filterBy,
                       const std::optional<QString>& sortBy,
                       std::function<void(Result<StoreProductsResponseModel>)> completion) override {
        calls << "store";
        storePages.push_back({skip, limit, filterBy, sortBy, std::move(completion)});
    }
    void fetchNftProducts(qint64 skip, qint64 limit, qint64 nftId,
                          std::function<void(Result<StoreProductsResponseModel>)> completion) override {
        calls << "nft";
        nftPages.push_back({skip, limit, nftId, std::move(completion)});
    }
    void fetchFilters(std::function<void(Result<ServerFiltersModel>)> completion) override {
        calls << "filters";
        filters.push_back(std::move(completion));
    }
    QFuture<Result<ProductsResponseModel>> fetchClosetProducts(qint64 skip, qint64 limit) override {
        calls << "closet";
        auto promise = std::make_shared<QPromise<Result<ProductsResponseModel>>>();
        // Marks the future as running before the caller gets it; it stays unfinished until fulfil
        // is called.
        promise->start();
        closetPages.push_back({skip, limit, promise});
        return promise->future();
    }
    QFuture<Result<bool>> likeProduct(qint64 id) override { return vote("like", likes, id); }
    QFuture<Result<bool>> dislikeProduct(qint64 id) override { return vote("dislike", dislikes, id); }

    // Takes the completion out of the queue before running it, since it may ask again at once and
    // push onto the same queue. Popping afterwards would mix the answered request with the new
    // one.
    template <typename T, typename Q> static void answer(Q& queue, Result<T> result) {
        auto completion = std::move(queue.front());
        queue.pop_front();
        completion(std::move(result));
    }
    // Same order as above, for entries that carry the completion beside the request's arguments. A
    // failed store page relies on it: its retry is queued while this call still runs.
    template <typename Q, typename R> static void answerPage(Q& queue, R result) {
        auto page = std::move(queue.front());
        queue.pop_front();
        page.completion(std::move(result));
    }
    template <typename Q, typename R> static void fulfil(Q& queue, R result) {
        auto item = std::move(queue.front());
        queue.pop_front();
        // The result must come before finish, because a finished future accepts no further
        // results.
        item.promise->addResult(std::move(result));
        item.promise->finish();
    }

private:
    QFuture<Result<bool>> vote(const char* name, std::deque<Vote>& queue, qint64 id) {
        calls << name;
        auto promise = std::make_shared<QPromise<Result<bool>>>();
        promise->start();
        queue.push_back({id, promise});
        return promise->future();
    }
};

} // namespace velmora::test
