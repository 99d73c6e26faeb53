#include "app/catalogue/filters/ProductFiltersVM.h"
#include "app/catalogue/list/ProductsVM.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "app/catalogue/service/ProductsService.h"
#include "app/core/rest/Cacher.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/TokensManager.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace velmora;
using test::waitFor;

namespace {

// The catalogue over real loopback HTTP against the stand-in REST API, with the real session, token
// manager and secret store.
class CatalogueOnStandin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::KeyringFixture::start());
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        platform::AppConfig::shared().reload();
        // A guest session with this stand-in's guest pair: the session outlives a case in one process.
        platform::UserDefaults::standard().removeAll();
        UserSessionManager::shared().logout();
        UserSessionManager::shared().setGuestTokens();
    }

    // Each view model gets a service and networker of its own. Two of them in one case meet only
    // in process-wide state such as the user defaults and the session, which is why a second one
    // can play a restarted program.
    static std::unique_ptr<ProductsVM> makeVM() {
        return std::make_unique<ProductsVM>(std::make_shared<ProductsService>(std::make_shared<Networker>()));
    }

    // Runs one load and waits for its first completion; gives whether it succeeded.
    static bool load(ProductsVM& vm, TabType tab, ProductLoadingType type) {
        // The completion may run again, or run after a timed-out wait has returned. The shared
        // pointer keeps the slot alive for such late calls, and the check inside keeps the first
        // outcome.
        auto outcome = std::make_shared<std::optional<bool>>();
        vm.checkProductStoreAndFetch(tab, type, [outcome](Result<bool> r) {
            if (!*outcome)
                *outcome = r.isSuccess();
        });
        // A timeout is recorded as a test failure and then comes back as false, the same value as
        // a failed load.
        EXPECT_TRUE(waitFor([&] { return outcome->has_value(); }));
        return outcome->value_or(false);
    }

    // A forced reload, then further pages for as long as the server holds more.
    static QList<qint64> loadAll(ProductsVM& vm, TabType tab = TabType::explore) {
        // The reload must come first, since it sets the total that decides whether there is a
        // further page. With a total of 64 and 50 looks a page, the loop runs once, for the page
        // at offset 50.
        EXPECT_TRUE(load(vm, tab, ProductLoadingType::forceReload));
        while (vm.hasMorePages())
            EXPECT_TRUE(load(vm, tab, ProductLoadingType::append));
        QList<qint64> ids;
        for (const auto& item : vm.productsArray())
            ids.append(item.id);
        return ids;
    }

    // The catalogue's API requests in order, as "path?query".
    QStringList apiRequests() const {
        // Cutting four characters removes the leading "/v2/", so "/v2/products/store" becomes
        // "products/store". Token and other requests are left out, so a refresh does not disturb
        // the expected sequence.
        QStringList out;
        for (const QJsonValue& r : standin.requests()) {
            const QString path = r.toObject().value("path").toString();
            const QString query = r.toObject().value("query").toString();
            if (path.startsWith("/v2/products") || path.startsWith("/v2/user/is_out"))
                out << path.mid(4) + (query.isEmpty() ? QString() : "?" + query);
        }
        return out;
    }

    // The ids the stand-in's own listing holds for augmented reality, in its default order.
    QList<qint64> serverArIds() const {
        const auto reply =
            standin.apiGet("products/store?limit=500", UserSessionManager::shared().accessToken());
        QList<qint64> ids;
        for (const QJsonValue& v : reply.json().object().value("items").toArray()) {
            const QJsonObject config = v.toObject().value("product").toObject().value("config").toObject();
            // The catalogue shows looks for augmented reality, so the others in the raw listing
            // are passed over before the two lists are compared.
            if (config.value("for_ar").toBool())
                ids.append(v.toObject().value("id").toInteger());
        }
        return ids;
    }

    test::StandinFixture standin;
};

} // namespace

TEST_F(CatalogueOnStandin, FirstLoadAsksInOrderAndPagesWithoutDuplicatesToTheTotal) {
    auto vm = makeVM();
    ASSERT_TRUE(load(*vm, TabType::explore, ProductLoadingType::forceReload));
    // Freshness check, filters, then the page. The first page carries no skip item, because an
    // offset of zero is left out of the query.
    EXPECT_EQ(apiRequests(), (QStringList{"user/is_out_of_date_fetched/", "products/store/filters",
                                          "products/store?limit=50&sorting_by=tryon_start_desc"}));
    const QJsonObject page = standin.requestsTo("/v2/products/store").first().toObject();
    EXPECT_EQ(page.value("method").toString(), "GET");
    EXPECT_EQ(page.value("headers").toObject().value("XAuthorization").toString(),
              "Bearer " + standin.guestAccessToken());
    EXPECT_EQ(vm->totalCountInDB(), 64);

    while (vm->hasMorePages())
        ASSERT_TRUE(load(*vm, TabType::explore, ProductLoadingType::append));
    const QStringList asked = apiRequests();
    // The question mark keeps "products/store/filters" out of the count. The total of 64 takes two
    // pages: one without an offset and one at 50.
    EXPECT_EQ(asked.filter("products/store?").size(), 2);
    EXPECT_EQ(asked.last(), "products/store?skip=50&limit=50&sorting_by=tryon_start_desc");

    QList<qint64> shown;
    for (const auto& item : vm->productsArray())
        shown.append(item.id);
    // Comparing whole lists checks order, completeness and duplicates at once: a look repeated
    // across the page border would make the shown list longer than the server's.
    EXPECT_EQ(shown, serverArIds()) << "every look for augmented reality once, in the server's order";
}

TEST_F(CatalogueOnStandin, ListAndFiltersSurviveARestartAndServeWhenTheServerFails) {
    QList<qint64> full;
    {
        // The inner scope ends this view model before the stored data is read, so what follows
        // rests on what it left behind and not on its memory.
        auto vm = makeVM();
        full = loadAll(*vm);
    }
    // What a new run of the program reads from the file.
    platform::UserDefaults onDisk(platform::UserDefaults::standard().filePath());
    auto stored = Cacher(onDisk).getItem<QList<StoreProductModel>>(CatalogueStorage::cachedProductsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), full.size());
    auto filters = Cacher(onDisk).getItem<ServerFiltersModel>(CatalogueStorage::cachedServerFiltersKey);
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->groups.size(), 6);

    // Two failures are queued because two view models follow, and each makes one freshness check
    // of its own.
    standin.failNext("/v2/user/is_out_of_date_fetched/", 503, 2);
    auto restarted = makeVM();
    // The load reports the failed check, yet the list is filled from the stored looks. A false
    // outcome therefore does not mean an empty list, and the total is restored as well.
    EXPECT_FALSE(load(*restarted, TabType::explore, ProductLoadingType::forceReload));
    QList<qint64> shown;
    for (const auto& item : restarted->productsArray())
        shown.append(item.id);
    EXPECT_EQ(shown, full);
    EXPECT_EQ(restarted->totalCountInDB(), 64);

    // The stored group table turns a category into ids without the server.
    auto filtered = makeVM();
    filtered->setApplyFilters(ProductsVM::Filters{{"groups", {"Outerwear"}}});
    EXPECT_FALSE(load(*filtered, TabType::explore, ProductLoadingType::forceReload));
    ASSERT_FALSE(filtered->productsArray().isEmpty());
    // A shorter list shows that the filter was applied to the stored looks and that they were not
    // simply served whole.
    EXPECT_LT(filtered->productsArray().size(), full.size());
    for (const auto& item : filtered->productsArray())
        EXPECT_TRUE(item.product.config->groups->contains(3)) << item.id;
    // Both requests date from the first view model's two pages; the two view models that met a
    // failed check added none.
    EXPECT_TRUE(standin.requestsTo("/v2/products/store").size() == 2)
        << "no page asked while the cache serves";
}

// A signed-in user's token runs out while the catalogue is open. The API's refusal is no record of the
// asked kind: each typed request refreshes once and goes on with the new token, whether the freshness
// check or the page itself is refused, and every look arrives.
TEST_F(CatalogueOnStandin, AnExpiredTokenIsRefreshedOnceAndTheLooksLoad) {
    auto& session = UserSessionManager::shared();
    auto pair = TokensManager::parseTokenAnswer(standin.issueTokenPair());
    ASSERT_TRUE(pair);
    Locker::shared().set("loginTypeKey", "GOOGLE");
    session.setTokens(pair.value());
    auto refreshes = [&] { return standin.requestsTo("/v2/auth/token/").size(); };
    auto vm = makeVM();

    // The first load: the freshness check is the first request to be refused.
    standin.expireIssuedTokens();
    qsizetype before = refreshes();
    ASSERT_TRUE(load(*vm, TabType::explore, ProductLoadingType::forceReload));
    EXPECT_EQ(refreshes() - before, 1);
    EXPECT_FALSE(vm->productsArray().isEmpty());
    const QJsonArray checks = standin.requestsTo("/v2/user/is_out_of_date_fetched/");
    // The first check was refused and the second is its repetition. The repetition has to carry
    // the token the session holds after the refresh.
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[1].toObject().value("headers").toObject().value("XAuthorization").toString(),
              "Bearer " + session.accessToken());

    // The next page: the check passes and the token runs out while the store request is out.
    const QString refused = session.accessToken();
    before = refreshes();
    const qsizetype pagesBefore = standin.requestsTo("/v2/products/store").size();
    // Holding the answer fixes the order of events: the store request arrives, the token expires,
    // and then the answer is released. Expiring it earlier would let the freshness check be
    // refused instead, which the first half already covers.
    standin.hold("/v2/products/store");
    auto outcome = std::make_shared<std::optional<bool>>();
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::append, [outcome](Result<bool> r) {
        if (!*outcome)
            *outcome = r.isSuccess();
    });
    ASSERT_TRUE(waitFor([&] { return standin.requestsTo("/v2/products/store").size() == pagesBefore + 1; }));
    standin.expireIssuedTokens();
    standin.release("/v2/products/store");
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    EXPECT_TRUE(**outcome);
    EXPECT_EQ(refreshes() - before, 1);
    const QJsonArray pages = standin.requestsTo("/v2/products/store");
    // One refused request and one repetition. If one page was asked before, index 1 is the refused
    // request with the old token and index 2 is the repetition.
    ASSERT_EQ(pages.size() - pagesBefore, 2);
    EXPECT_EQ(pages[pagesBefore].toObject().value("headers").toObject().value("XAuthorization").toString(),
              "Bearer " + refused);
    // The repetition keeps the offset of 50, so the refusal neither skips a page nor starts the
    // list again.
    EXPECT_EQ(pages.last().toObject().value("query").toString(),
              "skip=50&limit=50&sorting_by=tryon_start_desc");
    // A changed token shows that the refresh took effect, and the real-user check shows that the
    // session did not fall back to a guest on the way.
    EXPECT_NE(session.accessToken(), refused);
    EXPECT_TRUE(session.realUser());

    QList<qint64> shown;
    for (const auto& item : vm->productsArray())
        shown.append(item.id);
    EXPECT_EQ(shown, serverArIds());
}

// The filter changes while the freshness check is out, the check fails and no looks are stored to filter:
// the new filter's list is asked from the server from its first page, not at the old list's offset.
TEST_F(CatalogueOnStandin, AFilterChangedDuringAFailedCheckWithNothingStoredStartsAtTheFirstPage) {
    auto vm = makeVM();
    ASSERT_TRUE(load(*vm, TabType::explore, ProductLoadingType::forceReload));
    ASSERT_FALSE(vm->productsArray().isEmpty());
    // The stored looks are gone (as after a sign-out); the list in memory is the old filter's.
    platform::UserDefaults::standard().removeObject(CatalogueStorage::cachedProductsKey);
    // With stored looks left, the failed check would be answered from them and no page would be
    // requested, so their absence is a condition of this case.
    ASSERT_FALSE(CatalogueStorage::cachedProducts());

    standin.failNext("/v2/user/is_out_of_date_fetched/", 503);
    const qsizetype pagesBefore = standin.requestsTo("/v2/products/store").size();
    auto outcome = std::make_shared<std::optional<bool>>();
    // An append on a filled list is what would carry the old list's offset, so this type of load
    // is needed to show that the offset is dropped.
    vm->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::append,
                                  [outcome](Result<bool> r) { *outcome = r.isSuccess(); });
    // Before the check can answer: its answer reaches this thread only through the event loop.
    vm->setApplyFilters(ProductsVM::Filters{{"groups", {"Outerwear"}}});
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    EXPECT_FALSE(**outcome) << "the check failed";

    // The completion tells of the failed check, while the page for the new filter is a request of
    // its own, so its arrival is waited for separately.
    ASSERT_TRUE(waitFor([&] { return standin.requestsTo("/v2/products/store").size() == pagesBefore + 1; }));
    const QJsonObject page = standin.requestsTo("/v2/products/store").last().toObject();
    // The query is parsed and not compared as text, so the checks do not depend on the order of
    // its items.
    const QUrlQuery query(page.value("query").toString());
    EXPECT_FALSE(query.hasQueryItem("skip")) << page.value("query").toString().toStdString();
    EXPECT_EQ(query.queryItemValue("limit"), "50");
    // Only the stored looks were removed. The stored filters are still there and turn the name
    // "Outerwear" into group 3.
    EXPECT_EQ(query.queryItemValue("group"), "3") << page.value("query").toString().toStdString();
    // The answer is the new filter's list alone.
    ASSERT_TRUE(waitFor([&] { return !vm->productsArray().isEmpty(); }));
    for (const auto& item : vm->productsArray())
        EXPECT_TRUE(item.product.config->groups->contains(3)) << item.id;
}

TEST_F(CatalogueOnStandin, LocalFilterAndSortMatchTheServer) {
    auto vm = makeVM();
    const QList<qint64> full = loadAll(*vm);
    // The copy is taken after the unfiltered load and before the filtered ones, so every row
    // filters the same full set whatever the later loads store.
    const QList<StoreProductModel> cached = *CatalogueStorage::cachedProducts();
    ASSERT_EQ(cached.size(), full.size());

    // The rows cover no filter, one value, several values under one key, two keys together, and
    // both named sort orders with and without a filter.
    const std::vector<ProductsVM::Filters> rows = {
        {},
        {{"groups", {"Outerwear"}}},
        {{"groups", {"Dresses", "Collectibles"}}},
        {{"vendors", {"Atelier Nord"}}},
        {{"vendors", {"Studio Lumen", "Orrery Lab"}}, {"sorting_by", {"oldest"}}},
        {{"groups", {"Tops", "Accessories"}}, {"vendors", {"Maison Verre", "Kobalt Works"}}},
        {{"sorting_by", {"oldest"}}},
        {{"sorting_by", {"new arrivals"}}},
        {{"groups", {"NFTs"}}, {"sorting_by", {"new arrivals"}}},
    };
    for (const auto& row : rows) {
        vm->setApplyFilters(row);
        const QList<qint64> fromServer = loadAll(*vm);
        // The local side takes its filters and sort order from the same view model state that
        // shaped the server request, so a difference in the result comes from the filtering or
        // sorting itself.
        const auto [filters, sortBy] = vm->buildRequestFilters(TabType::explore);
        QList<StoreProductModel> local = ProductsVM::filterAndSortCachedProducts(cached, filters, sortBy);
        // The local function gives the looks in the reverse of the server's order, so the list is
        // turned round before the comparison.
        std::reverse(local.begin(), local.end());
        QList<qint64> fromCache;
        for (const auto& item : local)
            fromCache.append(item.id);
        EXPECT_EQ(fromCache, fromServer) << QStringList(row.keys()).join(",").toStdString();
        // Two empty lists would also be equal, so each row has to match at least one look to prove
        // anything.
        EXPECT_FALSE(fromServer.isEmpty());
    }
}

TEST_F(CatalogueOnStandin, LikesAndDislikesReachTheServerAndFillTheCloset) {
    auto vm = makeVM();
    ASSERT_TRUE(load(*vm, TabType::explore, ProductLoadingType::forceReload));
    const qint64 first = vm->productsArray()[0].id, second = vm->productsArray()[1].id,
                 third = vm->productsArray()[2].id;
    // Likes take store items; the server hears of their products, which the closet lists.
    const qint64 firstProduct = vm->productsArray()[0].product.id,
                 secondProduct = vm->productsArray()[1].product.id,
                 thirdProduct = vm->productsArray()[2].product.id;
    // If the two ids were equal, a vote sent with the store item's id would go unnoticed in the
    // paths checked below.
    ASSERT_NE(first, firstProduct);
    // Watching starts before the votes, so a count of 1 also shows that the three likes do not
    // raise this signal.
    QSignalSpy dislikes(vm.get(), &ProductsVM::dislikeTriggeredChanged);

    for (qint64 id : {first, second, third})
        vm->likeProduct(id);
    // The votes are answered asynchronously. The dislike has to wait until all three likes have
    // landed, or it could overtake the like it is meant to undo.
    ASSERT_TRUE(waitFor([&] {
        return vm->productsArray()[0].product.isInCloset && vm->productsArray()[1].product.isInCloset &&
               vm->productsArray()[2].product.isInCloset;
    }));
    vm->dislikeProduct(second);
    ASSERT_TRUE(waitFor([&] { return !vm->productsArray()[1].product.isInCloset; }));
    ASSERT_TRUE(waitFor([&] { return dislikes.count() == 1; }));
    EXPECT_EQ(standin.requestsTo(QStringLiteral("/v2/products/%1/like").arg(firstProduct)).size(), 1);
    EXPECT_EQ(standin.requestsTo(QStringLiteral("/v2/products/%1/dislike").arg(secondProduct)).size(), 1);

    vm->startCloset();
    vm->fetchMyCloset();
    // Three likes less one dislike leave two looks. Liked in the order first, second, third, they
    // come back as third, then first.
    ASSERT_TRUE(waitFor([&] { return vm->productsArray().size() == 2; }));
    EXPECT_EQ(vm->totalCountInDB(), 2);
    QList<qint64> closet;
    for (const auto& item : vm->productsArray()) {
        closet.append(item.id);
        // A closet entry has the product's id as its own id, unlike a store item, whose two ids
        // differ.
        EXPECT_EQ(item.id, item.product.id);
        EXPECT_TRUE(item.product.isInCloset);
    }
    EXPECT_EQ(closet, (QList<qint64>{thirdProduct, firstProduct}))
        << "the server keeps the latest like first";
    EXPECT_EQ(apiRequests().last(), "products/closet/?limit=50");

    // The closet is complete: nothing more is asked.
    const qsizetype asked = standin.requests().size();
    vm->fetchMyCloset();
    EXPECT_EQ(standin.requests().size(), asked);
}

TEST_F(CatalogueOnStandin, SelectedLookGoesToTheWebCameraAndTheSheetClosesTenSecondsLater) {
    auto vm = makeVM();
    ASSERT_TRUE(load(*vm, TabType::explore, ProductLoadingType::forceReload));
    const StoreProductModel* withLens = nullptr;
    for (const auto& item : vm->productsArray()) {
        if (!item.product.lensId().isEmpty()) {
            withLens = &item;
            break;
        }
    }
    ASSERT_TRUE(withLens);
    // The id and the lens are copied out here, so the later checks do not go through the pointer
    // into the list.
    const qint64 id = withLens->product.id;
    const QString lens = withLens->product.lensId();

    QObject observer;
    QList<platform::Notification> posted;
    QElapsedTimer sincePost;
    // The empty name lets notifications of any name through. The clock starts when the lens
    // notification arrives, so the delay is measured from that moment and not from the call.
    platform::NotificationCenter::defaultCenter().addObserver(
        {}, &observer, [&](const platform::Notification& n) {
            if (n.name == "prepareToApplyLensNotification")
                sincePost.start();
            posted.append(n);
        });
    vm->selectProduct(id, true);
    // No event loop has run since the selection, so the first notification must have been posted
    // within the call itself.
    ASSERT_FALSE(posted.isEmpty());
    EXPECT_EQ(posted[0].name, "prepareToApplyLensNotification");
    EXPECT_EQ(std::any_cast<StoreProductModel>(posted[0].object).product.lensId(), lens);

    // The 30 second limit leaves room beyond the expected ten, and the lower bound below catches a
    // sheet that closes too early.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::any_of(posted.begin(), posted.end(),
                               [](const auto& n) { return n.name == "toggleProgressWindowNotification"; });
        },
        30000));
    EXPECT_GE(sincePost.elapsed(), 10000);
    EXPECT_FALSE(std::any_cast<bool>(posted.last().object));
}
