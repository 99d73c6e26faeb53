/*
 * Keeps the list of looks on a screen in step with a paged server, an in-memory copy and stored
 * data, and passes a chosen look on through notifications. A checked load first asks whether the
 * store is outdated, then takes the cache or fetches one page, whose items are filtered, appended
 * without duplicates and saved. Three pieces of shared state hold this together: a generation
 * number that makes older answers stale, a query text that says what the shown list belongs to,
 * and a count of received items that is the next offset. The closet reuses the same list and
 * generation, so startCloset comes before its first page.
 */
#include "app/catalogue/list/ProductsVM.h"

#include "app/catalogue/service/CachedProductsFilter.h"
#include "app/catalogue/service/CatalogueSession.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "app/core/rest/ContinueWhileAlive.h"
#include "app/core/rest/DeviceService.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace velmora {

namespace {

// Both the freshness check and the filter request log their failures under this label, so an entry
// with this name can come from either step.
const char* const checkName = "checkProductStoreAndFetch(filtersState:loadType:completion:)";

// Given to the completion of a load whose answer arrives after the generation moved on, so its
// caller still hears an end and can tell it from a server failure.
CustomError supersededError() {
    return CustomError::custom(QStringLiteral("a newer load was started"));
}

// Collectibles pages drop items that fail this test, but explore pages are not filtered by it, so
// selectProduct has to test again.
bool hasLens(const StoreProductModel& item) {
    return !item.product.lensId().isEmpty();
}

// Either condition is enough: a group named "Rare Collectibles" matches whatever its id, because
// the name is lowered first, and id 7 matches whatever its name.
bool isCollectiblesGroup(const FilterGroup& group) {
    return group.name.toLower().contains(QLatin1String("collectible")) || group.id == 7;
}

} // namespace

// One load of the list, from the check to its last page: its completion and whether its token refresh ran.
struct ProductsVM::Load {
    // Copied from generation_ when the load is created and compared again in each answer; it does
    // not change during the load.
    quint64 generation = 0;
    Completion completion;
    // The load is held by shared pointer and handed on to the retry, so the flag set before a
    // token refresh is still seen when the second attempt fails.
    bool refreshTried = false;

    // Callers may leave the completion out, and calling an empty std::function throws, hence the
    // test.
    void complete(Result<bool> result) const {
        if (completion)
            completion(std::move(result));
    }
};

ProductsVM::ProductsVM(std::shared_ptr<ProductsServiceProtocol> productsService, QObject* parent)
    : ProductsVM(std::move(productsService), CatalogueSession::real(), parent) {}

// Members are initialised in the order the class declares them, so showLogin_ reads the session
// parameter before session_ takes its contents by move. Declaring session_ ahead of showLogin_
// would make it read a moved-from object.
ProductsVM::ProductsVM(std::shared_ptr<ProductsServiceProtocol> productsService, CatalogueSession session,
                       QObject* parent)
    : QObject(parent), productsService(std::move(productsService)),
      productsModel_(new ProductListModel(this)), showLogin_(!session.realUser()),
      session_(std::move(session)) {
    // The list signal is also sent when the list is emptied, for instance by a reload, so the
    // emptiness test leaves a waiting request in place until there are looks to choose from.
    connect(this, &ProductsVM::productsArrayChanged, this, [this] {
        if (pendingFirstSelection_ && !productsArray_.isEmpty())
            onSetFirstProductAsSelected(*pendingFirstSelection_);
    });
}

ProductsVM::~ProductsVM() = default;

void ProductsVM::setShowLogin(bool value) {
    if (showLogin_ == value)
        return;
    showLogin_ = value;
    emit showLoginChanged();
}

void ProductsVM::setShowFilters(bool value) {
    if (showFilters_ == value)
        return;
    showFilters_ = value;
    emit showFiltersChanged();
}

// Starts no load: the new selection takes effect when the next load builds its query text and
// finds it different. An empty map is stored as an empty selection, which buildRequestFilters
// treats like no selection at all.
void ProductsVM::setApplyFiltersMap(const QVariantMap& filters) {
    Filters f;
    for (auto it = filters.begin(); it != filters.end(); ++it)
        f.insert(it.key(), it.value().toStringList());
    applyFilters_ = f;
}

// Changes to the shown list go through here so that the list, the Qt model and the signal stay
// together. hasMorePages is announced by this signal too, so callers that move receivedFromServer_
// do it before calling. There is no equality test: an unchanged list is announced as well.
void ProductsVM::setProductsArray(QList<StoreProductModel> products) {
    productsArray_ = std::move(products);
    productsModel_->setItems(productsArray_);
    emit productsArrayChanged();
}

void ProductsVM::setCachedProductsArray(QList<StoreProductModel> products) {
    cachedProductsArray_ = std::move(products);
}

void ProductsVM::setSnapLensArray(QList<SnapLensWebObject> lenses) {
    snapLensArray_ = std::move(lenses);
}

void ProductsVM::setTotalCountInDB(qint64 count) {
    if (totalCountInDB_ == count)
        return;
    totalCountInDB_ = count;
    emit totalCountInDBChanged();
}

// With ids 4 and 5 shown, a page of 5, 6, 6 gives 4, 5, 6. The item already shown wins over the
// incoming one, so its closet mark is kept, and ids repeated within the page are caught because
// each added id joins the set.
void ProductsVM::appendProducts(const QList<StoreProductModel>& items) {
    QSet<qint64> shown;
    for (const auto& item : productsArray_)
        shown.insert(item.id);
    QList<StoreProductModel> list = productsArray_;
    for (const auto& item : items) {
        if (!shown.contains(item.id)) {
            shown.insert(item.id);
            list.append(item);
        }
    }
    setProductsArray(std::move(list));
}

bool ProductsVM::isCurrent(const Load& load) const {
    return load.generation == generation_;
}

// The parts are the tab number, one name=value per filter, and the sort order, joined by
// ampersands. A missing sort order still adds an empty last part, so a tab without filters gives
// its number followed by one ampersand. Anything that changes what the server returns has to be
// part of this text, or pages of different lists would be mixed.
QString ProductsVM::queryText(TabType tab) const {
    const auto [filters, sortBy] = buildRequestFilters(tab);
    QStringList parts{QString::number(int(tab))};
    for (const auto& filter : filters)
        parts << rawValue(filter.filter) + u'=' + filter.value;
    parts << sortBy.value_or(QString());
    return parts.join(u'&');
}

void ProductsVM::adoptQuery(const QString& query) {
    // An unknown query is taken over without touching the offset, so a list of 30 collectibles
    // read from storage goes on at offset 30.
    if (!listQuery_)
        listQuery_ = query;
    if (listQuery_ == query)
        return;
    listQuery_ = query;
    // The old offset counts items of another list. After 100 items of the former query, the new
    // one has to start at 0 or its first 100 items would be skipped.
    receivedFromServer_ = 0;
    if (!productsArray_.isEmpty())
        setProductsArray({});
}

// Loading

void ProductsVM::checkProductStoreAndFetch(TabType filtersState, ProductLoadingType loadType,
                                           Completion completion) {
    // A next page of a list whose query changed, or asked for while a reload waits for its check, would
    // land in the wrong list at the wrong offset: it becomes the reload.
    if (loadType == ProductLoadingType::append &&
        (reloadPending_ || (listQuery_ && *listQuery_ != queryText(filtersState))))
        loadType = ProductLoadingType::forceReload;
    // A cached load started while a reload waits clears the flag, because it replaces that reload.
    // A next page cannot clear it, since it was turned into a reload just above.
    reloadPending_ = loadType == ProductLoadingType::forceReload;
    auto load = std::make_shared<Load>();
    // Raising the number before the request makes the answers of earlier loads stale at once,
    // closet pages included.
    load->generation = ++generation_;
    load->completion = std::move(completion);
    // The answer may arrive after the view model is destroyed. It is then dropped, and the
    // completion is not called.
    QPointer<ProductsVM> self(this);
    productsService->checkIfProductStoreOutdated([self, filtersState, loadType, load](Result<bool> result) {
        if (!self)
            return;
        // This test comes before the flag below is cleared: a stale answer must not clear
        // reloadPending_ on behalf of a newer reload that is still waiting.
        if (!self->isCurrent(*load)) {
            load->complete(Result<bool>::failure(supersededError()));
            return;
        }
        self->reloadPending_ = false;
        const auto [filters, sortBy] = self->buildRequestFilters(filtersState);
        // A failed check does not leave the screen empty if it can be helped: cached looks are
        // tried first and the server only when there are none. The completion gets the check's
        // error even when the cache filled the list.
        if (!result) {
            Log::error("ProductsVM", checkName, {result.error().description()});
            if (!self->fetchProductsFromCache(filtersState, filters, sortBy))
                self->fetchProductsForLoad(filtersState, load);
            load->complete(Result<bool>::failure(result.error()));
            return;
        }
        // The check's value is true when the store is outdated, so the cache is used here only for
        // a cached load of an up-to-date store. A reload or a next page goes to the server
        // whatever the check says.
        if (!result.value() && loadType == ProductLoadingType::fromCache) {
            if (!self->fetchProductsFromCache(filtersState, filters, sortBy))
                self->fetchProductsForLoad(filtersState, load);
            load->complete(Result<bool>::success(true));
            return;
        }
        self->loadAfterCheck(filtersState, loadType, load);
    });
}

bool ProductsVM::keepFiltersAnswer(const std::shared_ptr<Load>& load,
                                   const Result<ServerFiltersModel>& result) {
    // Good filters are kept even when the load that asked for them is stale.
    if (result)
        CatalogueStorage::saveServerFilters(result.value());
    // Staleness is tested before failure, so an old load whose request also failed reports that it
    // was superseded and writes no log entry.
    if (!isCurrent(*load)) {
        load->complete(Result<bool>::failure(supersededError()));
        return false;
    }
    if (!result) {
        Log::error("ProductsVM", checkName, {result.error().description()});
        load->complete(Result<bool>::failure(result.error()));
        return false;
    }
    return true;
}

void ProductsVM::loadAfterCheck(TabType filtersState, ProductLoadingType loadType,
                                std::shared_ptr<Load> load) {
    // Clearing waits until the check has answered, so the old looks stay visible meanwhile and
    // survive a failed check. It has to precede the fetch, which takes its offset from the count
    // reset here.
    if (loadType == ProductLoadingType::forceReload)
        clearProductsAndCache();

    QPointer<ProductsVM> self(this);
    if (filtersState == TabType::explore) {
        const auto stored = CatalogueStorage::serverFilters();
        // Stored filters without groups count as missing and are fetched again. Explore needs no
        // group id for its products, so usable stored filters save the extra request.
        if (stored && !stored->groups.isEmpty()) {
            fetchProductsForLoad(filtersState, load);
            return;
        }
        productsService->fetchFilters([self, load](Result<ServerFiltersModel> result) {
            if (!self || !self->keepFiltersAnswer(load, result))
                return;
            self->fetchProductsForLoad(TabType::explore, load);
        });
        return;
    }

    // The collectibles tab asks for the filters on each load, because the product request needs
    // the group id found in the answer.
    productsService->fetchFilters([self, load](Result<ServerFiltersModel> result) {
        if (!self || !self->keepFiltersAnswer(load, result))
            return;
        const auto& groups = result.value().groups;
        // The first matching group wins, so the server's order decides when several match.
        auto group = std::find_if(groups.begin(), groups.end(), isCollectiblesGroup);
        if (group == groups.end()) {
            // Nothing to show on this tab; the screen still hears that the load ended.
            load->complete(
                Result<bool>::failure(CustomError::custom(QStringLiteral("no collectibles group"))));
            return;
        }
        self->fetchNftProductsForLoad(group->id, load);
    });
}

// Joins the current generation instead of raising it: the call does not make a running load stale,
// but a later checked load or startCloset makes this one stale.
void ProductsVM::fetchProducts(TabType filtersState, Completion completion) {
    auto load = std::make_shared<Load>();
    load->generation = generation_;
    load->completion = std::move(completion);
    fetchProductsForLoad(filtersState, load);
}

void ProductsVM::fetchProductsForLoad(TabType filtersState, std::shared_ptr<Load> load) {
    // Must run before the request below reads receivedFromServer_, since a changed query sets that
    // offset back to 0.
    adoptQuery(queryText(filtersState));
    const auto [filters, sortBy] = buildRequestFilters(filtersState);
    QPointer<ProductsVM> self(this);
    productsService->fetchProducts(
        receivedFromServer_, fetchLimit, filters, sortBy,
        [self, filtersState, filters, sortBy, load](Result<StoreProductsResponseModel> result) {
            if (!self)
                return;
            if (!self->isCurrent(*load)) {
                load->complete(Result<bool>::failure(supersededError()));
                return;
            }
            if (result) {
                const StoreProductsResponseModel& page = result.value();
                // The total is also stored because the cache path and the closet read it from
                // there; the member alone serves the property and hasMorePages.
                CatalogueStorage::setTotalCountInDB(page.count);
                self->setTotalCountInDB(page.count);
                QList<StoreProductModel> kept;
                for (const auto& item : page.items) {
                    if (item.product.isForAr())
                        kept.append(item);
                }
                // Counts the whole page, not the looks kept. If 20 of 50 items are dropped, the
                // list grows by 30 but the next offset is 50; starting at 30 would fetch 20 items
                // again.
                self->receivedFromServer_ += page.items.size();
                self->appendProducts(kept);
                // The in-memory copy, its offset and its query form one snapshot and are written
                // together. fetchProductsFromCache restores the list with this offset, so a
                // mismatch would skip or repeat items on the next page.
                self->receivedForCachedArray_ = self->receivedFromServer_;
                self->setCachedProductsArray(self->productsArray_);
                self->cachedArrayQuery_ = self->listQuery_;
                CatalogueStorage::saveCachedProducts(self->productsArray_);
                DeviceService::log(QStringLiteral("🛍️ %1 products out of %2 loaded from SERVER")
                                       .arg(self->productsArray_.size())
                                       .arg(CatalogueStorage::totalCountInDB()),
                                   QStringLiteral("fetchProducts(filtersState:completion:)"),
                                   OSLogType::debug);
                load->complete(Result<bool>::success(true));
                return;
            }
            Log::error("ProductsVM", "fetchProducts(filtersState:completion:)",
                       {result.error().description()});
            if (!self->fetchProductsFromCache(filtersState, filters, sortBy) && !load->refreshTried) {
                // One new pair of tokens and one more attempt per load, not a loop while the server fails.
                load->refreshTried = true;
                // The refresh answers later, so the view model and the generation are tested
                // again: a load started in the meantime must not be followed by this one's retry.
                self->session_.refreshToken([self, filtersState, load](bool refreshed) {
                    if (refreshed && self && self->isCurrent(*load))
                        self->fetchProductsForLoad(filtersState, load);
                });
            }
            load->complete(Result<bool>::failure(result.error()));
        });
}

void ProductsVM::fetchNftProducts(qint64 nftId, Completion completion) {
    auto load = std::make_shared<Load>();
    load->generation = generation_;
    load->completion = std::move(completion);
    fetchNftProductsForLoad(nftId, load);
}

void ProductsVM::fetchNftProductsForLoad(qint64 nftId, std::shared_ptr<Load> load) {
    // The group id is part of the query, as in "&nft=7" at its end, so switching to another group
    // empties the list and starts at offset 0.
    adoptQuery(queryText(TabType::nft) + QStringLiteral("&nft=%1").arg(nftId));
    QPointer<ProductsVM> self(this);
    productsService->fetchNftProducts(
        receivedFromServer_, fetchLimit, nftId, [self, load](Result<StoreProductsResponseModel> result) {
            if (!self)
                return;
            if (!self->isCurrent(*load)) {
                load->complete(Result<bool>::failure(supersededError()));
                return;
            }
            if (!result) {
                Log::error("ProductsVM", "fetchNftProducts(nftId:completion:)",
                           {result.error().description()});
                load->complete(Result<bool>::failure(result.error()));
                return;
            }
            const StoreProductsResponseModel& page = result.value();
            CatalogueStorage::setTotalCountInDB(page.count);
            self->setTotalCountInDB(page.count);
            QList<StoreProductModel> kept;
            for (const auto& item : page.items) {
                // Stricter than the explore list: a collectible also needs a lens. Items dropped
                // here still count towards the offset below.
                if (item.product.isForAr() && hasLens(item))
                    kept.append(item);
            }
            self->receivedFromServer_ += page.items.size();
            self->appendProducts(kept);
            // The stored looks are replaced, but the in-memory copy and its query are left alone,
            // so explore can still return to its own list. A failed page, unlike in explore,
            // neither falls back to the cache nor refreshes the tokens.
            CatalogueStorage::saveCachedProducts(self->productsArray_);
            DeviceService::log(QStringLiteral("🛍️ NFT %1 products out of %2 loaded from SERVER")
                                   .arg(self->productsArray_.size())
                                   .arg(CatalogueStorage::totalCountInDB()),
                               QStringLiteral("fetchNftProducts(nftId:completion:)"), OSLogType::debug);
            load->complete(Result<bool>::success(true));
        });
}

bool ProductsVM::fetchProductsFromCache(TabType tab, const QList<ProductFilter>& filters,
                                        const std::optional<QString>& sortBy) {
    // The list in memory is the Lookvault's last page set; the collectibles tab has its own cache. It
    // serves only the query it was fetched with; the stored looks are filtered for any other.
    const QString query = queryText(tab);
    if (tab == TabType::explore && !cachedProductsArray_.isEmpty() && cachedArrayQuery_ == query) {
        listQuery_ = query;
        // Restores the number of items received, not the length of the list: with 100 received and
        // 60 kept, the next page starts at 100.
        receivedFromServer_ = receivedForCachedArray_;
        setProductsArray(cachedProductsArray_);
        return true;
    }
    const auto stored = CatalogueStorage::cachedProducts();
    // False means that no stored list exists, and it lets the caller turn to the server. A stored
    // list that filters down to nothing is still shown as an empty list and returns true.
    if (!stored)
        return false;
    if (tab == TabType::explore) {
        QList<StoreProductModel> list = filterAndSortCachedProducts(*stored, filters, sortBy);
        std::reverse(list.begin(), list.end());
        listQuery_ = query;
        // The offset is the number of looks left after filtering: 40 of 90 stored looks give
        // offset 40. Looks that the next page repeats are dropped by appendProducts.
        receivedFromServer_ = list.size();
        setProductsArray(std::move(list));
    } else if (tab == TabType::nft) {
        QList<StoreProductModel> list;
        for (const auto& item : *stored) {
            const auto& config = item.product.config;
            // Stored looks may come from either tab, so only collectibles with a non-empty link
            // are taken. The config is optional and is tested before its link is read.
            if (item.product.isNFT && config && !config->nft_link.value_or(QString()).isEmpty())
                list.append(item);
        }
        // The group id that completes a collectibles query is not known here, so no query is
        // recorded. adoptQuery then accepts the next page's query and keeps the offset set below.
        listQuery_.reset();
        receivedFromServer_ = list.size();
        setProductsArray(std::move(list));
    }
    setTotalCountInDB(CatalogueStorage::totalCountInDB());
    DeviceService::log(QStringLiteral("🛍️ %1 products out of %2 loaded from CACHE")
                           .arg(productsArray_.size())
                           .arg(CatalogueStorage::totalCountInDB()),
                       QStringLiteral("fetchProductsFromCache(for:filters:sortBy:)"), OSLogType::error);
    return true;
}

std::pair<QList<ProductFilter>, std::optional<QString>>
ProductsVM::buildRequestFilters(TabType filtersState) const {
    QList<ProductFilter> filters;
    std::optional<QString> sortBy;
    const bool have = applyFilters_ && !applyFilters_->isEmpty();
    const QString groupsKey = rawValue(FilterType::category);
    // Categories "Hats" and "Shoes" become "Hats,Shoes" on explore and "Hats,Shoes,NFTs" on the
    // collectibles tab. Without chosen categories the collectibles tab still sends "NFTs", and
    // explore sends no category filter.
    if (have && applyFilters_->contains(groupsKey)) {
        QStringList groups = applyFilters_->value(groupsKey);
        if (filtersState == TabType::nft)
            groups.append(QStringLiteral("NFTs"));
        filters.append(ProductFilter::make(FilterType::category, groups.join(u',')));
    } else if (filtersState == TabType::nft) {
        filters.append(ProductFilter::make(FilterType::category, QStringLiteral("NFTs")));
    }
    const QString vendorsKey = rawValue(FilterType::designer);
    if (have && applyFilters_->contains(vendorsKey))
        filters.append(
            ProductFilter::make(FilterType::designer, applyFilters_->value(vendorsKey).join(u',')));
    const QString sortKey = rawValue(FilterType::sortBy);
    // A missing key yields an empty list, so this one test covers both a missing and an empty
    // choice; first() must not be called on an empty list. Only the first entry counts, and a
    // label other than the two below leaves the order unset.
    if (have && !applyFilters_->value(sortKey).isEmpty()) {
        const QString first = applyFilters_->value(sortKey).first();
        if (first == QLatin1String("new arrivals"))
            sortBy = QStringLiteral("tryon_start_desc");
        else if (first == QLatin1String("oldest"))
            sortBy = QStringLiteral("tryon_start_asc");
    }
    return {filters, sortBy};
}

QList<StoreProductModel> ProductsVM::filterAndSortCachedProducts(const QList<StoreProductModel>& products,
                                                                 const QList<ProductFilter>& filters,
                                                                 const std::optional<QString>& sortBy) {
    // The namespace has to be written out: the bare name would find this member function and call
    // itself without end.
    return velmora::filterAndSortCachedProducts(products, filters, sortBy);
}

// Does not raise generation_, because loadAfterCheck calls it in the middle of a reload; a new
// number would make that very load stale and its page would be dropped. The queries are forgotten
// together with their lists, so neither can match a later request.
void ProductsVM::clearProductsAndCache() {
    setTotalCountInDB(0);
    CatalogueStorage::setTotalCountInDB(0);
    receivedFromServer_ = 0;
    receivedForCachedArray_ = 0;
    listQuery_.reset();
    cachedArrayQuery_.reset();
    setProductsArray({});
    setSnapLensArray({});
    setCachedProductsArray({});
    session_.clearCache();
}

// Closet, likes and selection

void ProductsVM::startCloset() {
    // Loads of the product list still under way become stale, so their pages cannot land among the
    // closet's looks.
    ++generation_;
    // A reload made stale by the line above returns before it clears this flag, so it is cleared
    // here; otherwise the next append would turn into a reload.
    reloadPending_ = false;
    CatalogueStorage::setTotalCountInDB(0);
    favoritesRequestCounter_ = 0;
    receivedFromServer_ = 0;
    listQuery_.reset();
    setProductsArray({});
}

QFuture<void> ProductsVM::fetchMyCloset() {
    const qint64 stored = CatalogueStorage::totalCountInDB();
    // A stored total of 0 means not known yet, which is why startCloset sets it and the first page
    // is always requested. With a total of 120 and pages of 50, the offsets are 0, 50 and 100, and
    // a call made with 120 looks shown returns a finished future.
    if (stored != 0 && productsArray_.size() >= stored)
        return QtFuture::makeReadyFuture();
    // Only a page of the same generation is shared. After startCloset the page on its way belongs
    // to the former closet, so a new request is made.
    if (closetInFlight_ == generation_)
        return closetRequest_;
    const quint64 generation = generation_;
    closetInFlight_ = generation;
    QPointer<ProductsVM> self(this);
    auto handle = [self, generation](Result<ProductsResponseModel> result) {
        if (!self)
            return;
        // A late answer from an earlier generation must not clear the marker of a newer request,
        // or a further call would ask for the same page twice.
        if (self->closetInFlight_ == generation)
            self->closetInFlight_.reset();
        if (self->generation_ != generation)
            return;
        if (!result) {
            Log::error("ProductsVM", "fetchMyCloset()", {result.error().description()});
            return;
        }
        QList<StoreProductModel> wrapped;
        for (const auto& product : result.value().items)
            wrapped.append(StoreProductModel::wrappingClosetProduct(product));
        CatalogueStorage::setTotalCountInDB(result.value().count);
        self->setTotalCountInDB(result.value().count);
        self->appendProducts(wrapped);
        // Raised only after a page was added, so a failed page is asked for again at the same
        // offset. At 2 the next request starts at 100.
        self->favoritesRequestCounter_ += 1;
    };
    closetRequest_ = continueWhileAlive(
        productsService->fetchClosetProducts(favoritesRequestCounter_ * fetchLimit, fetchLimit), this,
        handle);
    return closetRequest_;
}

// Edits a copy and puts it back through setProductsArray, so the model and the signal follow. The
// found pointer must not be null; it is written on each path, before the early return.
void ProductsVM::setInCloset(qint64 id, bool inCloset, bool* found) {
    const qsizetype index = indexOf(id);
    *found = index >= 0;
    if (!*found)
        return;
    QList<StoreProductModel> list = productsArray_;
    list[index].product.isInCloset = inCloset;
    setProductsArray(std::move(list));
}

void ProductsVM::markInCloset(qint64 id, bool inCloset) {
    bool found = false;
    setInCloset(id, inCloset, &found);
}

qsizetype ProductsVM::indexOf(qint64 id) const {
    for (qsizetype i = 0; i < productsArray_.size(); ++i) {
        if (productsArray_[i].id == id)
            return i;
    }
    return -1;
}

qsizetype ProductsVM::indexOfProduct(qint64 productId) const {
    for (qsizetype i = 0; i < productsArray_.size(); ++i) {
        if (productsArray_[i].product.id == productId)
            return i;
    }
    return -1;
}

qint64 ProductsVM::productIdOf(qint64 id) const {
    const qsizetype index = indexOf(id);
    return index >= 0 ? productsArray_[index].product.id : id;
}

void ProductsVM::likeProduct(qint64 id) {
    QPointer<ProductsVM> self(this);
    // Looked up before the request, while the look is known to the caller. The answer searches
    // again by store item id instead of keeping a position, since the list may have changed in
    // between; a look that is gone is not marked.
    const qint64 productId = productIdOf(id);
    continueWhileAlive(productsService->likeProduct(productId), this, [self, id](Result<bool> result) {
        if (!self)
            return;
        if (!result) {
            Log::error("ProductsVM", "likeProduct(id:)", {result.error().description()});
            return;
        }
        bool found = false;
        self->setInCloset(id, true, &found);
    });
    // Tracked as soon as the like is sent, without waiting for the server's answer.
    session_.trackFavorite(productId);
}

void ProductsVM::dislikeProduct(qint64 id) {
    QPointer<ProductsVM> self(this);
    continueWhileAlive(
        productsService->dislikeProduct(productIdOf(id)), this, [self, id](Result<bool> result) {
            if (!self)
                return;
            if (!result) {
                Log::error("ProductsVM", "dislikeProduct(id:)", {result.error().description()});
                return;
            }
            bool found = false;
            self->setInCloset(id, false, &found);
            if (!found)
                return;
            // The grid reacts to the flag a second after the mark changed.
            QTimer::singleShot(1000, Qt::PreciseTimer, self, [self] {
                // The value itself carries no meaning: it flips with each dislike, true then
                // false, so that every one produces a change. The timer is bound to the view model
                // and does not fire once that is destroyed.
                self->dislikeTriggered_ = !self->dislikeTriggered_;
                emit self->dislikeTriggeredChanged();
            });
        });
}

void ProductsVM::selectProduct(qint64 productId, bool prepare) {
    const qsizetype index = indexOfProduct(productId);
    if (index < 0)
        return;
    if (hasLens(productsArray_[index])) {
        postApplyLensNotification(productsArray_[index], prepare);
        return;
    }
    // A look without a lens cannot be worn: a user who is not signed in is sent to the login view,
    // and for a signed-in user nothing happens.
    if (!session_.realUser())
        platform::NotificationCenter::defaultCenter().post(contract::notification::addLoginView);
}

void ProductsVM::onSetFirstProductAsSelected(const std::optional<QString>& lensId) {
    if (productsArray_.isEmpty()) {
        // The outer optional says that a request is waiting, the inner one whether it named a
        // lens, so a request without a lens can wait as well. A later request replaces a waiting
        // one.
        pendingFirstSelection_ = lensId;
        return;
    }
    pendingFirstSelection_.reset();
    auto select = [this](const QString& id) {
        if (selectedLensId_ != id) {
            selectedLensId_ = id;
            emit selectedLensIdChanged();
        }
    };
    // A named lens that no shown look has leaves the selection as it was; it does not fall back to
    // the first look. An empty id counts as no lens.
    if (lensId && !lensId->isEmpty()) {
        // The page wears it already: only marked.
        for (const StoreProductModel& item : productsArray_) {
            if (item.product.lensId() == *lensId) {
                select(*lensId);
                return;
            }
        }
        return;
    }
    for (const StoreProductModel& item : productsArray_) {
        if (!item.product.lensId().isEmpty()) {
            // Marked before it is applied, so selectedLensId is already up to date when the
            // notification goes out.
            select(item.product.lensId());
            selectProduct(item.product.id, false);
            return;
        }
    }
}

void ProductsVM::postApplyLensNotification(const std::optional<StoreProductModel>& product, bool prepare) {
    const QString name =
        prepare ? contract::notification::prepareToApplyLens : contract::notification::applyLens;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Without a product the notification carries no payload, so its receivers have to accept both
    // forms.
    if (product)
        center.post(name, *product);
    else
        center.post(name);
    // Each selection arms its own timer; it outlives the view model, as the sheet it closes does.
    QTimer::singleShot(progressCloseDelayMs_, Qt::PreciseTimer, QCoreApplication::instance(), [] {
        // The lambda takes nothing from the view model, which may be gone by then. The delay is
        // read when the timer is armed, so a later change of it affects later selections only.
        platform::NotificationCenter::defaultCenter().post(contract::notification::toggleProgressWindow,
                                                           false);
    });
}

} // namespace velmora
