/*
 * Checks the view model behind the filter panel: the selection it starts with, and where an answer
 * to a filters request ends up. Each successful answer goes two ways, to the published name lists
 * and to the stored copy, and the tests read both. The fake service holds the answers back, which
 * lets one arrive after the view model is gone.
 */
#include "app/catalogue/filters/ProductFiltersVM.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/catalogue/CatalogueItems.h"
#include "tests/catalogue/FakeProductsService.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velmora;
using test::FakeProductsService;

TEST(ProductFiltersVM, StartsWithTheGivenOrAnEmptySelection) {
    auto service = std::make_shared<FakeProductsService>();
    ProductFiltersVM plain(service);
    EXPECT_EQ(plain.selectedFilters(),
              (ProductFiltersVM::Filters{{"groups", {}}, {"vendors", {}}, {"sorting_by", {}}}));
    EXPECT_FALSE(plain.hasServerFilters());

    // The given map is taken as it is: the unknown key "extra" stays, the missing "vendors" is not
    // filled in, and "Hats" remains before "Coats".
    ProductFiltersVM::Filters applied{{"groups", {"Hats", "Coats"}}, {"extra", {"x"}}};
    ProductFiltersVM reopened(service, applied);
    EXPECT_EQ(reopened.selectedFilters(), applied);
    EXPECT_EQ(reopened.selectedFiltersMap().value("groups").toStringList(), (QStringList{"Hats", "Coats"}));
    // Neither constructor asks the server; only fetchFilters does.
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST(ProductFiltersVM, EveryFetchPublishesAndCachesTheAnswer) {
    // The stored filters outlive a test, so they are wiped to make sure that what is read below
    // was written here.
    platform::UserDefaults::standard().removeAll();
    auto service = std::make_shared<FakeProductsService>();
    auto vm = std::make_unique<ProductFiltersVM>(service);
    QSignalSpy changes(vm.get(), &ProductFiltersVM::serverFiltersChanged);

    vm->fetchFilters();
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::success(test::filtersWithGroups({{3, "Coats"}})));
    EXPECT_EQ(vm->groupNames(), (QStringList{"Coats"}));
    EXPECT_EQ(CatalogueStorage::serverFilters()->groups[0].id, 3);

    // A failure keeps both the published choices and the cached copy.
    vm->fetchFilters();
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::failure(CustomError::custom("500")));
    EXPECT_EQ(vm->groupNames(), (QStringList{"Coats"}));
    EXPECT_EQ(CatalogueStorage::serverFilters()->groups.size(), 1);
    // Two answers have come in, but only the successful one signalled a change.
    EXPECT_EQ(changes.count(), 1);

    // A second appearance fetches again and replaces the choices.
    vm->fetchFilters();
    auto newer = test::filtersWithGroups({{3, "Coats"}, {9, "Hats"}});
    newer.vendor = {"Nord"};
    FakeProductsService::answer(service->filters, Result<ServerFiltersModel>::success(newer));
    EXPECT_EQ(vm->groupNames(), (QStringList{"Coats", "Hats"}));
    EXPECT_EQ(vm->vendorNames(), (QStringList{"Nord"}));

    // Closed before the answer: the answer still reaches the cache.
    vm->fetchFilters();
    // The request is still waiting in the service's queue, so its completion runs without a view
    // model and must not depend on one.
    vm.reset();
    FakeProductsService::answer(service->filters,
                                Result<ServerFiltersModel>::success(test::filtersWithGroups({{5, "Boots"}})));
    EXPECT_EQ(CatalogueStorage::serverFilters()->groups[0].name, "Boots");
}
