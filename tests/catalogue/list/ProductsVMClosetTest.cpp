#include "app/catalogue/list/ProductsVM.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/catalogue/CatalogueItems.h"
#include "tests/catalogue/FakeCatalogueSession.h"
#include "tests/catalogue/FakeProductsService.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velmora;
using test::FakeProductsService;
using test::waitFor;

namespace {

ProductModel product(qint64 id, bool forAr) {
    return test::storeItem(id, forAr).product;
}

Result<ProductsResponseModel> closetPage(qint64 count, qint64 firstId, int n) {
    QList<ProductModel> items;
    for (int i = 0; i < n; ++i)
        items.append(product(firstId + i, i % 2 == 0));
    return Result<ProductsResponseModel>::success(ProductsResponseModel{count, items});
}

class ProductsVMCloset : public ::testing::Test {
protected:
    void SetUp() override {
        // A load's device line reaches the session's debug texts on the main thread, and the session reads
        // and writes its tokens in the secret store there: without a store that answers, the main thread
        // waits on it and no timer of the view model fires in time.
        ASSERT_TRUE(test::KeyringFixture::start());
        platform::UserDefaults::standard().removeAll();
    }
    // A posted look's close timer outlives the view model: the case waits for it once it has ended
    // (CloseTimers.cpp), so it lands in no later case.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObservers(&observer); }

    // Shows a store page of the given looks.
    void showStoreItems(QList<StoreProductModel> items) {
        CatalogueStorage::saveServerFilters(test::filtersWithGroups({{3, "Coats"}}));
        vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
        FakeProductsService::answer(service->checks, Result<bool>::success(false));
        FakeProductsService::answerPage(service->storePages,
                                        Result<StoreProductsResponseModel>::success(
                                            StoreProductsResponseModel{qint64(items.size()), items}));
    }

    // Records what the view model posts; other parts (the session's "avatarUpdate") post on the same center.
    void observe() {
        for (const char* name : {"prepareToApplyLensNotification", "applyLensNotification",
                                 "toggleProgressWindowNotification", "addLoginViewtNotification"})
            platform::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), &observer,
                [this](const platform::Notification& n) { posted.append(n); });
    }

    QObject observer;
    QList<platform::Notification> posted;
    std::shared_ptr<FakeProductsService> service = std::make_shared<FakeProductsService>();
    test::FakeCatalogueSession session;
    std::unique_ptr<ProductsVM> vm = std::make_unique<ProductsVM>(service, session.hooks());
};

} // namespace

TEST_F(ProductsVMCloset, ClosetPagesWrapProductsUntilTheCountIsReached) {
    vm->startCloset();
    vm->fetchMyCloset();
    // A second call while the page travels does not ask again.
    vm->fetchMyCloset();
    ASSERT_EQ(service->closetPages.size(), 1u);
    EXPECT_EQ(service->closetPages.front().skip, 0);
    EXPECT_EQ(service->closetPages.front().limit, 50);
    FakeProductsService::fulfil(service->closetPages, closetPage(60, 1, 50));
    ASSERT_TRUE(waitFor([&] { return vm->productsArray().size() == 50; }));
    // Every product is kept, for augmented reality or not, and wears its product's id.
    EXPECT_EQ(vm->productsArray()[1].id, 2);
    EXPECT_FALSE(vm->productsArray()[1].product.isForAr());
    EXPECT_EQ(vm->favoritesRequestCounter(), 1);
    EXPECT_EQ(CatalogueStorage::totalCountInDB(), 60);
    EXPECT_FALSE(CatalogueStorage::cachedProducts()) << "the closet is not the product cache";

    vm->fetchMyCloset();
    ASSERT_EQ(service->closetPages.size(), 1u);
    EXPECT_EQ(service->closetPages.front().skip, 50);
    FakeProductsService::fulfil(service->closetPages, closetPage(60, 51, 10));
    ASSERT_TRUE(waitFor([&] { return vm->productsArray().size() == 60; }));

    service->calls.clear();
    vm->fetchMyCloset();
    EXPECT_TRUE(service->calls.isEmpty()) << "the closet is complete";

    // A failed page changes nothing.
    vm->startCloset();
    vm->fetchMyCloset();
    FakeProductsService::fulfil(service->closetPages,
                                Result<ProductsResponseModel>::failure(CustomError::custom("401")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm->productsArray().isEmpty());
    EXPECT_EQ(vm->favoritesRequestCounter(), 0);
}

TEST_F(ProductsVMCloset, ClosetAnswerAfterANewerLoadIsDropped) {
    vm->startCloset();
    vm->fetchMyCloset();
    showStoreItems({test::storeItem(100)});
    FakeProductsService::fulfil(service->closetPages, closetPage(5, 1, 5));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(test::idsOf(vm->productsArray()), (QList<qint64>{100}));
}

TEST_F(ProductsVMCloset, LikeAndDislikeMarkTheLookAfterTheServerAnswered) {
    showStoreItems({test::storeItem(1), test::storeItem(2)});
    QSignalSpy dislikes(vm.get(), &ProductsVM::dislikeTriggeredChanged);

    vm->likeProduct(2);
    EXPECT_EQ(service->likes.front().id, 2);
    EXPECT_EQ(session.favorites, (QList<qint64>{2})) << "sent at once, before the answer";
    EXPECT_FALSE(vm->productsArray()[1].product.isInCloset);
    FakeProductsService::fulfil(service->likes, Result<bool>::success(true));
    ASSERT_TRUE(waitFor([&] { return vm->productsArray()[1].product.isInCloset; }));
    EXPECT_TRUE(vm->products()->data(vm->products()->index(1), ProductListModel::InClosetRole).toBool());

    // A failed dislike changes nothing; a good one clears the mark and turns the flag a second later.
    vm->dislikeProduct(2);
    FakeProductsService::fulfil(service->dislikes, Result<bool>::failure(CustomError::custom("500")));
    vm->dislikeProduct(2);
    FakeProductsService::fulfil(service->dislikes, Result<bool>::success(true));
    ASSERT_TRUE(waitFor([&] { return !vm->productsArray()[1].product.isInCloset; }));
    QElapsedTimer sinceMark;
    sinceMark.start();
    ASSERT_TRUE(waitFor([&] { return dislikes.count() == 1; }));
    EXPECT_GE(sinceMark.elapsed(), 900);
    EXPECT_TRUE(vm->dislikeTriggered());

    vm->dislikeProduct(2);
    FakeProductsService::fulfil(service->dislikes, Result<bool>::success(true));
    ASSERT_TRUE(waitFor([&] { return dislikes.count() == 2; }));
    EXPECT_FALSE(vm->dislikeTriggered());

    // A like takes the store item and names its product to the server.
    QList<StoreProductModel> items = {test::storeItem(1), test::storeItem(2), test::storeItem(3)};
    items[2].product.id = 30;
    showStoreItems(items);
    vm->likeProduct(3);
    EXPECT_EQ(service->likes.front().id, 30);
    EXPECT_EQ(session.favorites.last(), 30);
    FakeProductsService::fulfil(service->likes, Result<bool>::success(true));
    ASSERT_TRUE(waitFor([&] { return vm->productsArray()[2].product.isInCloset; }));

    // An id not in the list still goes to the server, and the flag stays.
    vm->dislikeProduct(77);
    EXPECT_EQ(service->dislikes.front().id, 77);
    FakeProductsService::fulfil(service->dislikes, Result<bool>::success(true));
    vm->likeProduct(1);
    FakeProductsService::fulfil(service->likes, Result<bool>::success(true));
    ASSERT_TRUE(waitFor([&] { return vm->productsArray()[0].product.isInCloset; }));
    EXPECT_EQ(dislikes.count(), 2);
}

TEST_F(ProductsVMCloset, SelectionPostsTheLookAndClosesTheProgressSheetLater) {
    QList<StoreProductModel> items = {test::storeItem(1, true, "lens-1"), test::storeItem(2, true, "")};
    items.append(test::storeItem(3));
    items[2].product.id = 30; // a store item whose product has another id
    showStoreItems(items);
    observe();

    // The grid selects with the product's id: store item 3 holds product 30.
    vm->selectProduct(3, true);
    EXPECT_TRUE(posted.isEmpty()) << "no product has the id 3";
    vm->selectProduct(30, true);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(std::any_cast<StoreProductModel>(posted[0].object).id, 3);
    posted.clear();

    vm->setProgressCloseDelayMs(300);
    QElapsedTimer clock;
    clock.start();
    vm->selectProduct(1, true);
    vm->selectProduct(1, false);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].name, "prepareToApplyLensNotification");
    EXPECT_EQ(std::any_cast<StoreProductModel>(posted[0].object).product.lensId(), "lens-1");
    EXPECT_EQ(posted[1].name, "applyLensNotification");

    // Each selection arms its own timer.
    ASSERT_TRUE(waitFor([&] { return posted.size() == 4; }));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(posted[2].name, "toggleProgressWindowNotification");
    EXPECT_FALSE(std::any_cast<bool>(posted[2].object));
    EXPECT_EQ(posted[3].name, "toggleProgressWindowNotification");

    // A look without a lens asks a guest to sign in, and does nothing for a signed-in user.
    posted.clear();
    vm->selectProduct(2, true);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].name, "addLoginViewtNotification");
    EXPECT_FALSE(posted[0].object.has_value());
    session.realUser = true;
    vm->selectProduct(2, true);
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(ProductsVMCloset, ProgressSheetIsToldToCloseTenSecondsAfterASelection) {
    showStoreItems({test::storeItem(1, true, "lens-1")});
    observe();
    QElapsedTimer clock;
    clock.start();
    vm->selectProduct(1, false);
    vm.reset(); // the timer outlives the screen's view model
    ASSERT_TRUE(waitFor([&] { return posted.size() == 2; }, 30000));
    // Not before ten seconds; how much later is the machine's load, which the wait above bounds.
    EXPECT_GE(clock.elapsed(), 10000);
    EXPECT_EQ(posted[1].name, "toggleProgressWindowNotification");
}

TEST_F(ProductsVMCloset, ListedLensesMarkTheWornLookOrWearTheFirstLookWithALens) {
    observe();
    // Listed before any look is loaded: answered once the looks are there.
    vm->onSetFirstProductAsSelected(std::nullopt);
    EXPECT_TRUE(posted.isEmpty());
    showStoreItems({test::storeItem(1, true, ""), test::storeItem(2, true, "lens-b"),
                    test::storeItem(3, true, "lens-c")});
    ASSERT_TRUE(waitFor([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted.front().name, "applyLensNotification");
    EXPECT_EQ(std::any_cast<StoreProductModel>(posted.front().object).id, 2);
    EXPECT_EQ(vm->selectedLensId(), "lens-b");

    // The lens the page wears already is only marked; an unknown one changes nothing.
    posted.clear();
    vm->onSetFirstProductAsSelected(QString("lens-c"));
    EXPECT_EQ(vm->selectedLensId(), "lens-c");
    vm->onSetFirstProductAsSelected(QString("gone"));
    EXPECT_EQ(vm->selectedLensId(), "lens-c");
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted.isEmpty());
}
