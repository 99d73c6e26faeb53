/*
 * Follows the product list's view model through a load: freshness check, filters if they are
 * needed, then a page of looks, with caches taking over when the check fails. Each test answers
 * the fake service step by step; callback answers run at once, so the next request is already
 * queued when the helper returns. Holding answers back or swapping their order shows how late
 * pages, changed filters and a destroyed view model are handled. Stored lists and filters live in
 * the user defaults, which are shared by all view models and wiped before each test.
 */
#include "app/catalogue/list/ProductsVM.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/catalogue/CatalogueItems.h"
#include "tests/catalogue/FakeCatalogueSession.h"
#include "tests/catalogue/FakeProductsService.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velmora;
using test::FakeProductsService;

namespace {

using Page = Result<StoreProductsResponseModel>;

// The count is the total the server claims to have, not the size of this page: 120 with 50 items
// means more pages follow.
Page page(qint64 count, QList<StoreProductModel> items) {
    return Page::success(StoreProductsResponseModel{count, std::move(items)});
}

// Gives each test its own service, session and view model. The session is declared before the view
// model because the hooks point back into it; members are destroyed in reverse order, so the hooks
// stay valid for as long as the view model lives.
class ProductsVMLoading : public ::testing::Test {
protected:
    // Runs after the members are built, so the wipe comes after the view model's construction but
    // before any load.
    void SetUp() override { platform::UserDefaults::standard().removeAll(); }

    // Records every completion call of one load.
    struct Outcomes {
        QList<bool> results;
        // The callback points at this object, so it must outlive every load it was given to. It
        // appends rather than overwrites, which exposes a completion that runs more than once.
        ProductsVM::Completion completion() {
            return [this](Result<bool> r) { results.append(r.isSuccess()); };
        }
    };

    std::shared_ptr<FakeProductsService> service = std::make_shared<FakeProductsService>();
    test::FakeCatalogueSession session;
    std::unique_ptr<ProductsVM> vm = std::make_unique<ProductsVM>(service, session.hooks());
};

} // namespace

TEST_F(ProductsVMLoading, LookvaultReloadChecksThenFiltersThenPagesWithoutOverlap) {
    Outcomes outcomes;
    vm->setSnapLensArray({SnapLensWebObject{}});
    // A look from an earlier run, there to show when the stored list is kept and when it is
    // replaced.
    CatalogueStorage::saveCachedProducts({test::storeItem(500)});
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload, outcomes.completion());
    FakeProductsService::answer(service->checks, Result<bool>::success(false));
    // A forced reload empties what is shown and the cache folder, but keeps the stored list.
    EXPECT_TRUE(vm->snapLensArray().isEmpty());
    EXPECT_EQ(session.cacheClears, 1);
    EXPECT_EQ(CatalogueStorage::cachedProducts()->size(), 1);
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::success(test::filtersWithGroups({{3, "Coats"}})));
    // Nothing was stored, so the check's answer led to a filters request, and only the answer to
    // that led to the first page.
    ASSERT_EQ(service->calls, (QStringList{"check", "filters", "store"}));
    EXPECT_EQ(service->storePages.front().skip, 0);
    EXPECT_EQ(service->storePages.front().limit, 50);
    // With no selection applied, the request carries a filter list that is present but empty,
    // while the sort order is absent altogether.
    EXPECT_TRUE(service->storePages.front().filterBy->isEmpty());
    EXPECT_FALSE(service->storePages.front().sortBy);
    EXPECT_EQ(CatalogueStorage::serverFilters()->groups.size(), 1);

    // 50 items of which 30 are meant for augmented reality.
    QList<StoreProductModel> first = test::storeItems(1, 30);
    first += test::storeItems(31, 20, false);
    // The server sends 30 + 20 = 50 looks, and the last 20 are not for augmented reality. Only 30
    // are shown and cached, but the total stays the server's 120.
    FakeProductsService::answerPage(service->storePages, page(120, first));
    EXPECT_EQ(vm->productsArray().size(), 30);
    EXPECT_EQ(vm->products()->count(), 30);
    EXPECT_EQ(vm->totalCountInDB(), 120);
    EXPECT_EQ(CatalogueStorage::totalCountInDB(), 120);
    // Look 500 would make it 31, so the first page replaced the stored list instead of adding to
    // it.
    EXPECT_EQ(CatalogueStorage::cachedProducts()->size(), 30);
    EXPECT_EQ(vm->cachedProductsArray().size(), 30);
    EXPECT_EQ(outcomes.results, (QList<bool>{true}));

    // The next page starts after the 50 items the server sent, not after the 30 kept; stored filters
    // with groups spare the filters request. A look already shown is not added again.
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::append, outcomes.completion());
    FakeProductsService::answer(service->checks, Result<bool>::success(true));
    // The first three calls belong to the first load.
    ASSERT_EQ(service->calls.mid(3), (QStringList{"check", "store"}));
    EXPECT_EQ(service->storePages.front().skip, 50);
    QList<StoreProductModel> second = test::storeItems(51, 49);
    second.prepend(test::storeItem(7));
    FakeProductsService::answerPage(service->storePages, page(120, second));
    // The page holds 50 looks, one of them look 7 again, so 30 + 49 = 79 are shown.
    EXPECT_EQ(vm->productsArray().size(), 79);
    // Positions 28 to 30 lie across the seam between the pages: look 51 follows look 30 directly,
    // and the repeated look 7 left no trace there.
    EXPECT_EQ(test::idsOf(vm->productsArray()).mid(28, 3), (QList<qint64>{29, 30, 51}));

    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::append);
    FakeProductsService::answer(service->checks, Result<bool>::success(true));
    // The offset counts what the server sent, 50 + 50, including the looks that were filtered out
    // and the repeated one. Counting the 79 shown would fetch some looks twice.
    EXPECT_EQ(service->storePages.front().skip, 100);
}

TEST_F(ProductsVMLoading, StoredFiltersWithoutGroupsStillAskForFilters) {
    // Stored filters exist here but have no groups, so their mere presence must not spare the
    // request.
    CatalogueStorage::saveServerFilters(test::filtersWithGroups({}));
    bool failed = false;
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload,
                                  [&](Result<bool> r) { failed = !r.isSuccess(); });
    FakeProductsService::answer(service->checks, Result<bool>::success(false));
    EXPECT_EQ(service->calls, (QStringList{"check", "filters"}));

    // A failed filters request ends the load, and the load says so; the stored filters stay.
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::failure(CustomError::custom("down")));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(CatalogueStorage::serverFilters());
    EXPECT_EQ(service->calls.count("store"), 0);
}

// Finds the id to load by looking through the groups the server lists, then asks for that group's
// page. A name containing "collectibles" in any case wins, as 12 does over 7 in the first row.
// "collectible" without the final s doesn't match, so the second row ends at group 7. The third
// row has neither, and no page is requested.
TEST_F(ProductsVMLoading, CollectiblesTabLoadsTheCollectiblesGroup) {
    struct Row {
        QList<FilterGroup> groups;
        std::optional<qint64> nftId;
    };
    const std::vector<Row> rows = {
        {{{1, "Coats"}, {12, "My COLLECTIBLES"}, {7, "Seven"}}, 12},
        {{{1, "Coats"}, {7, "Seven"}, {12, "collectible"}}, 7},
        {{{1, "Coats"}, {2, "Hats"}}, std::nullopt},
    };
    for (const auto& row : rows) {
        // The view model and service are kept from row to row, so the log is cleared to show this
        // row's calls only.
        service->calls.clear();
        bool ended = false;
        vm->checkProductStoreAndFetch(TabType::nft, ProductLoadingType::forceReload,
                                      [&](Result<bool>) { ended = true; });
        FakeProductsService::answer(service->checks, Result<bool>::success(false));
        FakeProductsService::answer(service->filters,
                                    Result<ServerFiltersModel>::success(test::filtersWithGroups(row.groups)));
        if (!row.nftId) {
            EXPECT_EQ(service->calls, (QStringList{"check", "filters"}));
            EXPECT_TRUE(ended) << "a load without a collectibles group still ends";
            // No page is waiting in this case, so the answer further down would take from an empty
            // queue.
            continue;
        }
        ASSERT_EQ(service->nftPages.size(), 1u);
        EXPECT_EQ(service->nftPages.front().nftId, *row.nftId);
        EXPECT_EQ(service->nftPages.front().skip, 0);
        // Only looks for augmented reality with a lens are kept.
        FakeProductsService::answerPage(
            service->nftPages,
            page(3, {test::storeItem(1), test::storeItem(2, true, ""), test::storeItem(3, false)}));
        EXPECT_EQ(test::idsOf(vm->productsArray()), (QList<qint64>{1}));
        // Looks from this tab must not enter the in-memory cache, which would then serve them for
        // the other tab.
        EXPECT_TRUE(vm->cachedProductsArray().isEmpty());
        EXPECT_TRUE(ended);
    }
}

// Goes through the fallbacks in turn: the looks held in memory, the stored list seen by a new view
// model, and the stored collectibles. The completion reports failure even when cached looks are
// shown, so a caller can't read false as an empty list.
TEST_F(ProductsVMLoading, FailedCheckServesTheCaches) {
    // In memory first: shown unchanged, no page asked for, the completion hears of the failure.
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
    FakeProductsService::answer(service->checks, Result<bool>::success(true));
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::success(test::filtersWithGroups({{3, "Coats"}})));
    FakeProductsService::answerPage(service->storePages, page(2, {test::storeItem(1), test::storeItem(2)}));
    service->calls.clear();

    QList<bool> results;
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload,
                                  [&](Result<bool> r) { results.append(r.isSuccess()); });
    FakeProductsService::answer(service->checks, Result<bool>::failure(CustomError::custom("offline")));
    EXPECT_EQ(service->calls, (QStringList{"check"}));
    EXPECT_EQ(test::idsOf(vm->productsArray()), (QList<qint64>{1, 2}));
    EXPECT_EQ(results, (QList<bool>{false}));

    // After a restart only the stored list is left: it is filtered and sorted locally, then reversed.
    QList<StoreProductModel> stored = {test::storeItem(1, true, "l", "2024-01-01"),
                                       test::storeItem(2, true, "l", "2024-03-01"),
                                       test::storeItem(3, true, "l", "2024-02-01")};
    // Puts looks 2 and 3 into the group that the filters stored above call "Coats". The selection
    // holds the name while the looks hold ids, so the local filter needs those stored filters to
    // match them.
    stored[1].product.config->groups = QList<qint64>{3};
    stored[2].product.config->groups = QList<qint64>{3};
    CatalogueStorage::saveCachedProducts(stored);
    // Deliberately different from the three stored looks, to show that the total is read back and
    // not counted.
    CatalogueStorage::setTotalCountInDB(40);
    // Has nothing in memory, so it can only use what the user defaults hold.
    auto fresh = std::make_unique<ProductsVM>(service, session.hooks());
    fresh->setApplyFilters(ProductsVM::Filters{{"groups", {"Coats"}}, {"sorting_by", {"oldest"}}});
    fresh->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
    FakeProductsService::answer(service->checks, Result<bool>::failure(CustomError::custom("offline")));
    // Look 1 is left out by the filter. Of the others, look 3 is from February and look 2 from
    // March, so "oldest" ends with 3 before 2.
    EXPECT_EQ(test::idsOf(fresh->productsArray()), (QList<qint64>{3, 2}));
    EXPECT_EQ(fresh->totalCountInDB(), 40);

    // The collectibles tab keeps the stored collectibles with a link.
    stored[0].product.isNFT = true;
    stored[0].product.config->nft_link = "https://nft/1";
    // Marked as a collectible but given no link, so only look 1 passes both conditions.
    stored[1].product.isNFT = true;
    CatalogueStorage::saveCachedProducts(stored);
    auto nft = std::make_unique<ProductsVM>(service, session.hooks());
    // Called directly, so no check or request takes part; it returns true when the stored list
    // could be used.
    EXPECT_TRUE(nft->fetchProductsFromCache(TabType::nft, {}, std::nullopt));
    EXPECT_EQ(test::idsOf(nft->productsArray()), (QList<qint64>{1}));
}

TEST_F(ProductsVMLoading, EachTabFallsBackToItsOwnCache) {
    // The Lookvault list reaches memory and the stored list; a collectible with a link is stored too.
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
    FakeProductsService::answer(service->checks, Result<bool>::success(true));
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::success(test::filtersWithGroups({{3, "Coats"}})));
    FakeProductsService::answerPage(service->storePages, page(2, {test::storeItem(1), test::storeItem(2)}));
    // The load above has already stored looks 1 and 2, so this list becomes 1, 2 and 3 while the
    // memory cache still has two looks.
    auto stored = *CatalogueStorage::cachedProducts();
    StoreProductModel collectible = test::storeItem(3);
    collectible.product.isNFT = true;
    collectible.product.config->nft_link = "https://nft/3";
    stored.append(collectible);
    CatalogueStorage::saveCachedProducts(stored);

    struct Row {
        TabType tab;
        QList<qint64> shown;
    };
    // The collectibles tab goes first on purpose: the second row then shows that displaying look 3
    // did not disturb what the other tab falls back to. That tab shows 1 and 2 although the stored
    // list now has look 3 as well.
    for (const Row& row : {Row{TabType::nft, {3}}, Row{TabType::explore, {1, 2}}}) {
        SCOPED_TRACE(int(row.tab));
        vm->checkProductStoreAndFetch(row.tab, ProductLoadingType::fromCache);
        FakeProductsService::answer(service->checks, Result<bool>::failure(CustomError::custom("offline")));
        EXPECT_EQ(test::idsOf(vm->productsArray()), row.shown);
    }
}

// A failed page leads to one token refresh and one repeat of the same request. The second failure
// ends the load, which keeps a lasting server error from going round in circles.
TEST_F(ProductsVMLoading, FailedPageRefreshesTokensOnceAndAlwaysCompletes) {
    CatalogueStorage::saveServerFilters(test::filtersWithGroups({{3, "Coats"}}));
    QList<bool> results;
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload,
                                  [&](Result<bool> r) { results.append(r.isSuccess()); });
    FakeProductsService::answer(service->checks, Result<bool>::success(false));
    FakeProductsService::answerPage(service->storePages, Page::failure(CustomError::custom("500")));
    EXPECT_EQ(session.refreshes, 1);
    // The fake session finishes the refresh at once and with success, so the repeat is already
    // waiting here.
    ASSERT_EQ(service->storePages.size(), 1u) << "the page is asked for once more";
    FakeProductsService::answerPage(service->storePages, Page::failure(CustomError::custom("500")));
    EXPECT_EQ(session.refreshes, 1);
    EXPECT_TRUE(service->storePages.empty());
    // Both failures are reported, so the completion of a single load can run twice and must
    // tolerate that.
    EXPECT_EQ(results, (QList<bool>{false, false}));
}

// Lets two loads travel together and answers the newer one first. The late page of the older load
// must change neither the list nor the total, yet its completion still runs, with a failure, so
// that its caller isn't left waiting.
TEST_F(ProductsVMLoading, AnswerOfAnOlderLoadIsDropped) {
    CatalogueStorage::saveServerFilters(test::filtersWithGroups({{3, "Coats"}}));
    QList<bool> older, newer;
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload,
                                  [&](Result<bool> r) { older.append(r.isSuccess()); });
    FakeProductsService::answer(service->checks, Result<bool>::success(false));
    vm->setApplyFilters(ProductsVM::Filters{{"vendors", {"Sud"}}});
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload,
                                  [&](Result<bool> r) { newer.append(r.isSuccess()); });
    FakeProductsService::answer(service->checks, Result<bool>::success(false));
    ASSERT_EQ(service->storePages.size(), 2u);

    // Taken out by hand, because the helper would answer the front of the queue, which is this
    // older request.
    auto stale = std::move(service->storePages.front());
    service->storePages.pop_front();
    FakeProductsService::answerPage(service->storePages, page(1, {test::storeItem(9)}));
    stale.completion(page(2, {test::storeItem(1), test::storeItem(2)}));
    EXPECT_EQ(test::idsOf(vm->productsArray()), (QList<qint64>{9}));
    // The dropped page claimed a total of 2.
    EXPECT_EQ(vm->totalCountInDB(), 1);
    EXPECT_EQ(older, (QList<bool>{false}));
    EXPECT_EQ(newer, (QList<bool>{true}));
}

TEST_F(ProductsVMLoading, ReleasedViewModelIgnoresItsAnswers) {
    CatalogueStorage::saveServerFilters(test::filtersWithGroups({{3, "Coats"}}));
    bool called = false;
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload,
                                  [&](Result<bool>) { called = true; });
    FakeProductsService::answer(service->checks, Result<bool>::success(false));
    // The check is answered and the page request waits, so its completion outlives the view model
    // that made it.
    vm.reset();
    FakeProductsService::answerPage(service->storePages, page(1, {test::storeItem(1)}));
    EXPECT_FALSE(called);
    // The page isn't stored either. The filters view model differs here: its late answer still
    // reaches the cache.
    EXPECT_FALSE(CatalogueStorage::cachedProducts());
}

// Turns the panel's selection into request filters and a sort order without sending anything. The
// collectibles tab adds "NFTs" to the groups, so "Coats" becomes "Coats,NFTs", and it does so even
// with no selection. On the other tab a key with an empty list still gives a filter with an empty
// value, while an absent key gives none. The sort is never sent as a filter, and it is set only
// for a single known choice: "popular" with "oldest" gives none.
TEST_F(ProductsVMLoading, RequestFiltersFromThePanelSelection) {
    struct Row {
        std::optional<ProductsVM::Filters> apply;
        TabType tab;
        // In the order the view model returns them: groups come before vendors even where the row
        // names vendors first.
        QStringList filters; // "kind=value"
        std::optional<QString> sortBy;
    };
    const std::vector<Row> rows = {
        {std::nullopt, TabType::explore, {}, std::nullopt},
        {std::nullopt, TabType::nft, {"groups=NFTs"}, std::nullopt},
        {ProductsVM::Filters{{"groups", {}}}, TabType::nft, {"groups=NFTs"}, std::nullopt},
        {ProductsVM::Filters{{"groups", {"Coats"}}}, TabType::nft, {"groups=Coats,NFTs"}, std::nullopt},
        {ProductsVM::Filters{{"groups", {}}}, TabType::explore, {"groups="}, std::nullopt},
        {ProductsVM::Filters{{"vendors", {"A", "B"}}, {"groups", {"X"}}, {"sorting_by", {"oldest"}}},
         TabType::explore,
         {"groups=X", "vendors=A,B"},
         QString("tryon_start_asc")},
        {ProductsVM::Filters{{"sorting_by", {"new arrivals"}}},
         TabType::explore,
         {},
         QString("tryon_start_desc")},
        {ProductsVM::Filters{{"sorting_by", {"popular", "oldest"}}}, TabType::explore, {}, std::nullopt},
        {ProductsVM::Filters{}, TabType::nft, {"groups=NFTs"}, std::nullopt},
    };
    for (const auto& row : rows) {
        vm->setApplyFilters(row.apply);
        const auto [filters, sortBy] = vm->buildRequestFilters(row.tab);
        QStringList got;
        for (const auto& f : filters)
            got << rawValue(f.filter) + "=" + f.value;
        EXPECT_EQ(got, row.filters);
        EXPECT_EQ(sortBy, row.sortBy);
    }
    // The last row left an empty selection applied, and this tab still makes one filter from it,
    // so index 0 exists in both lists.
    const auto [a, sa] = vm->buildRequestFilters(TabType::nft);
    const auto [b, sb] = vm->buildRequestFilters(TabType::nft);
    EXPECT_NE(a[0].id, b[0].id) << "every filter made gets a new id";
}

// The user picks a filter and reaches the end of the list before the reload's freshness check answers:
// what is shown afterwards belongs to the new filter only, and its pages start at offset 0. A page of
// the old query still on its way is dropped.
TEST_F(ProductsVMLoading, FilterChangeVoidsTheOldQueryWhateverTheCheckDoes) {
    struct Row {
        const char* name;
        // Used for both checks of the row, the reload's and that of the next page.
        Result<bool> check;
    };
    const std::vector<Row> rows = {{"delayed check", Result<bool>::success(true)},
                                   {"failing check", Result<bool>::failure(CustomError::custom("offline"))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs once per test, not per row, so the loop wipes the storage and builds a new
        // service and view model itself. Otherwise the second row would start with the first row's
        // caches.
        platform::UserDefaults::standard().removeAll();
        service = std::make_shared<FakeProductsService>();
        vm = std::make_unique<ProductsVM>(service, session.hooks());
        // Odd looks are coats (group 3), even ones dresses (group 4).
        QList<StoreProductModel> first = test::storeItems(1, 50);
        for (auto& item : first)
            item.product.config->groups = QList<qint64>{item.id % 2 ? 3 : 4};
        vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
        FakeProductsService::answer(service->checks, Result<bool>::success(true));
        FakeProductsService::answer(
            service->filters,
            Result<ServerFiltersModel>::success(test::filtersWithGroups({{3, "Coats"}, {4, "Dresses"}})));
        FakeProductsService::answerPage(service->storePages, page(120, first));
        ASSERT_EQ(vm->productsArray().size(), 50);
        // A next page of the unfiltered list is on its way.
        vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::append);
        FakeProductsService::answer(service->checks, Result<bool>::success(true));
        ASSERT_EQ(service->storePages.size(), 1u);
        // Kept aside so that it can arrive after the filter has changed.
        auto oldPage = std::move(service->storePages.front());
        service->storePages.pop_front();
        EXPECT_EQ(oldPage.skip, 50);

        // Coats only; the end of the list is reached before the check answers.
        vm->setApplyFilters(ProductsVM::Filters{{"groups", {"Coats"}}});
        vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
        vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::append);
        // Neither load has asked for a page yet; both wait for their check.
        ASSERT_EQ(service->checks.size(), 2u);
        // Looks 51 to 100 of the unfiltered list arrive before any new check is answered, so the
        // filter change alone must already have made this page outdated.
        oldPage.completion(page(120, test::storeItems(51, 50)));
        FakeProductsService::answer(service->checks, row.check);
        FakeProductsService::answer(service->checks, row.check);
        if (row.check) {
            // Two checks succeeded, but just one page may be requested. A second one would load
            // the same looks again or skip some.
            ASSERT_EQ(service->storePages.size(), 1u);
            EXPECT_EQ(service->storePages.front().skip, 0);
            ASSERT_TRUE(service->storePages.front().filterBy);
            ASSERT_EQ(service->storePages.front().filterBy->size(), 1);
            EXPECT_EQ(service->storePages.front().filterBy->first().value, "Coats");
            EXPECT_TRUE(vm->productsArray().isEmpty()) << "the old list is cleared";
            // What a server would send for this filter: the odd ids from 1 to 49, which are 25
            // looks and match the count given.
            QList<StoreProductModel> coats;
            for (const auto& item : first)
                if (item.id % 2)
                    coats.append(item);
            FakeProductsService::answerPage(service->storePages, page(25, coats));
        } else {
            // With the check failed no page is requested, and the looks come from the cached 50,
            // filtered on the device.
            EXPECT_TRUE(service->storePages.empty());
        }
        // Needed before the loop, which would pass without checking anything on an empty list.
        ASSERT_FALSE(vm->productsArray().isEmpty());
        for (const auto& item : vm->productsArray())
            EXPECT_EQ(item.id % 2, 1) << "look " << item.id << " is no coat";
        // Both rows end at 25, once from the server's page and once from the odd half of the 50
        // cached looks.
        EXPECT_EQ(vm->productsArray().size(), 25);
    }
}
