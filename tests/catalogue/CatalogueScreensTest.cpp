#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/ImageCache.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/catalogue/CatalogueHost.h"
#include "tests/standin/SignInSteps.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace velmora;
using test::clickItem;
using test::quickItem;
using test::waitFor;

namespace {

// The catalogue screens in a test window against the stand-in services, clicked as a person would.
class CatalogueScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::KeyringFixture::start());
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        platform::AppConfig::shared().reload();
        UserSessionManager::shared().logout();
        UserSessionManager::shared().setGuestTokens();
        // Subscribed without a name, so that posted collects notifications of different names;
        // count() and the searches pick out the one they need.
        platform::NotificationCenter::defaultCenter().addObserver(
            {}, &observer, [this](const platform::Notification& n) { posted.append(n); });
    }
    void TearDown() override { UserSessionManager::shared().logout(); }

    void signIn() {
        const QString token = test::signInWithGoogle(standin);
        UserSessionManager::shared().setTokens(TokenConvertModel{
            token, 36000, QStringLiteral("Bearer"), QStringLiteral("read write"), QStringLiteral("refresh")});
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("loginUpdate"));
    }

    // Shows the window and waits until the Lookvault screen shows its first looks.
    void showHost() {
        host.addScreens();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(waitFor([&] { return grid() && grid()->isVisible() && cellCount() > 0; }));
    }

    QQuickWidget* quick() const { return host.lookvault->quickWidget(); }
    QQuickItem* grid() const { return quickItem(quick(), "productGrid"); }
    // Counts the rows of the model the grid displays, which is not the view model's own array; the
    // first test checks that the two agree.
    static int rows(ProductsView* screen) {
        return qobject_cast<QAbstractItemModel*>(screen->shownProducts())->rowCount();
    }
    int cellCount() const { return rows(host.lookvault); }
    // Null while the grid has no delegate for the item. A grid creates delegates only for the rows
    // near its visible part, so tests wait for a cell, or scroll to it, before they click.
    QQuickItem* cell(qint64 itemId) const {
        return quickItem(quick(), QStringLiteral("productCell%1").arg(itemId));
    }
    QQuickItem* inCell(qint64 itemId, const char* name) const {
        // findItem accepts null, so a missing cell gives a null item here and the call can be
        // polled.
        QQuickItem* c = cell(itemId);
        return test::findItem(c, name);
    }
    // The row is not checked, so a test first waits until the list holds it. After a reload the
    // same row may hold another look, which is why tests copy the id before they change the list.
    const StoreProductModel& look(int row) const { return host.lookvault->viewModel()->productsArray()[row]; }

    // A picture loaded and faded in.
    static bool shown(QQuickItem* picture) {
        // Status 1 is Image.Ready in QML. The opacity is checked too, because a loaded picture may
        // still be fading in, and a screenshot taken then would show it half transparent.
        return picture && picture->property("status").toInt() == 1 && picture->opacity() == 1.0;
    }

    int count(const QString& name) const {
        return int(
            std::count_if(posted.begin(), posted.end(), [&](const auto& n) { return n.name == name; }));
    }
    QStringList storePageQueries() const {
        QStringList out;
        for (const QJsonValue& r : standin.requestsTo("/v2/products/store"))
            out << r.toObject().value("query").toString();
        return out;
    }

    // Declared before the host, so it is destroyed after it and the server outlives the screens
    // that send requests to it.
    test::StandinFixture standin;
    test::CatalogueHost host;
    QObject observer;
    QList<platform::Notification> posted;
};

} // namespace

TEST_F(CatalogueScreens, LookvaultShowsTwoColumnsSkeletonsWhileLoadingAndTheNextPageAtTheEnd) {
    // The first page answers late, so that the loading state can be seen.
    standin.scriptFault(QJsonObject{{"path", "/v2/products/store"}, {"delayMs", 1500}, {"count", 1}});
    // showHost() is not used here: it waits until looks are visible, and by then the skeletons
    // would be gone.
    host.addScreens();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QQuickItem* skeletons = quickItem(quick(), "skeletonGrid");
    ASSERT_TRUE(skeletons);
    ASSERT_TRUE(waitFor([&] { return skeletons->isVisible() && host.lookvault->showProgress(); }));
    EXPECT_TRUE(host.grab().save(test::screenshotPath("lookvault-loading.png")));

    ASSERT_TRUE(waitFor([&] { return grid()->isVisible() && cellCount() > 0; }));
    EXPECT_FALSE(skeletons->isVisible());
    EXPECT_EQ(cellCount(), host.lookvault->viewModel()->productsArray().size());
    EXPECT_LT(cellCount(), 50) << "the first 50 store items, less those not for augmented reality";
    // The third look is the first of the second row, so its cell is needed to measure both the
    // column and the row distance.
    ASSERT_TRUE(waitFor([&] { return cell(look(2).id) != nullptr; }));
    const QPointF first = cell(look(0).id)->mapToScene({}), second = cell(look(1).id)->mapToScene({}),
                  third = cell(look(2).id)->mapToScene({});
    EXPECT_EQ(first.y(), second.y());
    EXPECT_GT(second.x(), first.x() + 150) << "two columns";
    EXPECT_EQ(third.x(), first.x());
    EXPECT_GT(third.y(), first.y() + 290);
    // Four looks are the first two rows of the grid, enough for the screenshot.
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < 4; ++row)
            if (!shown(inCell(look(row).id, "cellPicture")))
                return false;
        return true;
    }));
    EXPECT_TRUE(host.grab().save(test::screenshotPath("lookvault-screen.png")));
    EXPECT_EQ(storePageQueries().size(), 1);

    // Scrolled to the end, the last cell asks for the next page; the place the user scrolled to stays.
    QMetaObject::invokeMethod(grid(), "positionViewAtEnd");
    ASSERT_TRUE(waitFor([&] { return storePageQueries().size() == 2; }));
    // The offset counts the store items the server sent, not the cells shown. The first page shows
    // fewer than 50 cells because some items are left out, yet the next request still skips 50;
    // skipping only the shown number would fetch some items twice.
    EXPECT_TRUE(storePageQueries().last().startsWith("skip=50&limit=50"));
    ASSERT_TRUE(waitFor([&] { return cellCount() > 45; }));
    // Had the new page reset the grid, contentY would be back near 0.
    EXPECT_GT(grid()->property("contentY").toDouble(), 1000);
    EXPECT_FALSE(host.lookvault->viewModel()->hasMorePages());
}

TEST_F(CatalogueScreens, ClickOnALookPostsItForTheWebCameraAndMarksIt) {
    showHost();
    // Takes the first look that has a lens, since only such a look can be worn; the loop relies on
    // the first page holding one.
    int row = 0;
    while (look(row).product.lensId().isEmpty())
        ++row;
    const StoreProductModel& chosen = look(row);
    ASSERT_TRUE(waitFor([&] { return cell(chosen.id) != nullptr; }));
    clickItem(quick(), cell(chosen.id));
    // No wait is needed, as the notification is posted while the click is handled. The assertion
    // also guarantees that the search below finds an entry to dereference.
    ASSERT_EQ(count("prepareToApplyLensNotification"), 1);
    const auto& n = *std::find_if(posted.begin(), posted.end(),
                                  [](const auto& p) { return p.name == "prepareToApplyLensNotification"; });
    EXPECT_EQ(std::any_cast<StoreProductModel>(n.object).id, chosen.id);
    EXPECT_EQ(host.lookvault->selectedLensId(), chosen.product.lensId());
    EXPECT_TRUE(cell(chosen.id)->property("selected").toBool());
}

TEST_F(CatalogueScreens, GuestHeartsAndTheFavoritesTabAskForSignInAndSendNothing) {
    showHost();
    const qint64 id = look(0).id;
    ASSERT_TRUE(waitFor([&] { return inCell(id, "favoriteButton") != nullptr; }));
    clickItem(quick(), inCell(id, "favoriteButton"));
    clickItem(quick(), quickItem(quick(), "lookvaultTab0"));
    clickItem(quick(), quickItem(quick(), "signInButton"));
    // One request for sign-in from each of the three clicks: the heart, the FAVORITES tab and the
    // sign-in button. The selected tab stays 1, which is ALL, because a guest is not let through
    // to tab 0.
    EXPECT_EQ(count("addLoginViewtNotification"), 3);
    EXPECT_EQ(host.lookvault->selectedLookvaultTab(), 1);
    EXPECT_FALSE(look(0).product.isInCloset);
    EXPECT_TRUE(standin.requestsTo(QStringLiteral("/v2/products/%1/like").arg(look(0).product.id)).isEmpty());

    // The details panel: a guest's favourite tap closes it and asks for sign-in.
    clickItem(quick(), inCell(id, "detailsButton"));
    ASSERT_TRUE(host.details);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.details));
    QQuickWidget* panel = host.details->quickWidget();
    clickItem(panel, quickItem(panel, "favoriteButton"));
    EXPECT_EQ(count("addLoginViewtNotification"), 4);
    // The host clears its pointer when the panel asks to be closed, so a null pointer means that
    // the close request came through.
    ASSERT_TRUE(waitFor([&] { return !host.details; }));
    EXPECT_EQ(count("likeSelectedProductNotification"), 0);
}

TEST_F(CatalogueScreens, SignedInUserLikesFromTheGridAndOnceFromTheDetailsPanel) {
    signIn();
    showHost();
    const qint64 first = look(0).id;
    // The server knows the look by its product's id.
    const qint64 firstProduct = look(0).product.id;
    ASSERT_TRUE(waitFor([&] { return inCell(first, "favoriteButton") != nullptr; }));
    clickItem(quick(), inCell(first, "favoriteButton"));
    EXPECT_TRUE(look(0).product.isInCloset) << "the heart changes before the answer";
    EXPECT_EQ(inCell(first, "heartImage")->property("source").toUrl().fileName(), "heart.fill.svg");
    ASSERT_TRUE(waitFor([&] {
        return standin.requestsTo(QStringLiteral("/v2/products/%1/like").arg(firstProduct)).size() == 1;
    }));

    // Both screens live (one hidden in the stack); the panel's like is sent once, by the screen that opened
    // it.
    host.stack->setCurrentWidget(host.collectibles);
    // The hidden screen must hold looks of its own, or it could not send a second like and the
    // test would prove nothing.
    ASSERT_TRUE(waitFor([&] { return host.collectibles->viewModel()->productsArray().size() > 0; }));
    host.stack->setCurrentWidget(host.lookvault);
    ASSERT_TRUE(waitFor([&] { return grid()->isVisible() && cellCount() > 0; }));
    StoreProductModel shared;
    // Looks for an item in both lists that is not liked yet, so that the click in the panel turns
    // the like on. The last match wins, and an id still at 0 means that there was none.
    for (const auto& item : host.collectibles->viewModel()->productsArray())
        for (const auto& mine : host.lookvault->viewModel()->productsArray())
            if (item.id == mine.id && !mine.product.isInCloset)
                shared = mine;
    ASSERT_NE(shared.id, 0) << "a look both screens hold";
    // The look may lie far below the visible rows and then has no cell to click. The row is asked
    // from the shown model, because the grid counts by that; the last argument, 0, is
    // GridView.Beginning and puts the row at the top.
    QMetaObject::invokeMethod(
        grid(), "positionViewAtIndex",
        Q_ARG(int, qobject_cast<ShownProductsModel*>(host.lookvault->shownProducts())->rowOfItem(shared.id)),
        Q_ARG(int, 0));
    ASSERT_TRUE(waitFor([&] { return inCell(shared.id, "detailsButton") != nullptr; }));
    clickItem(quick(), inCell(shared.id, "detailsButton"));
    ASSERT_TRUE(host.details);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.details));
    QQuickWidget* panel = host.details->quickWidget();
    ASSERT_TRUE(waitFor([&] { return shown(quickItem(panel, "mainPicture")); }));
    EXPECT_FALSE(host.details->buttonsAreVisible()) << "the floating heart waits for a scroll";
    EXPECT_TRUE(host.grab().save(test::screenshotPath("details-panel.png")));
    // Scrolled up far enough, the floating heart comes in; scrolled back, it goes. (A short panel, so
    // that the marker can pass the line.)
    const QSize full = host.details->size();
    host.details->resize(full.width(), 420);
    QQuickItem* scroll = quickItem(panel, "detailsScroll");
    // The furthest scroll position is the content height less the visible height: content of 900
    // in a view of 400 ends at 500.
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    ASSERT_TRUE(waitFor([&] { return host.details->buttonsAreVisible() && host.details->animate(); }));
    scroll->setProperty("contentY", 0);
    ASSERT_TRUE(waitFor([&] { return !host.details->buttonsAreVisible(); }));
    EXPECT_FALSE(host.details->animate());
    host.details->resize(full);
    // The click below is aimed at the button's position in the scene, so the panel must have its
    // full height again first.
    ASSERT_TRUE(waitFor([&] { return panel->height() == full.height(); }));
    clickItem(panel, quickItem(panel, "favoriteButton"));
    EXPECT_EQ(count("likeSelectedProductNotification"), 1);
    EXPECT_TRUE(host.details->isFavorite());
    EXPECT_EQ(quickItem(panel, "favoriteImage")->property("source").toUrl().fileName(), "dislike-button.svg");
    // The like names the look's product, whose id is not its store item's.
    ASSERT_NE(shared.id, shared.product.id);
    const QString path = QStringLiteral("/v2/products/%1/like").arg(shared.product.id);
    ASSERT_TRUE(waitFor([&] { return standin.requestsTo(path).size() == 1; }));
    // The screen that opened the panel also marks the look in its own list, so the grid's heart
    // agrees with the panel's.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(host.lookvault->viewModel()->productsArray().begin(),
                           host.lookvault->viewModel()->productsArray().end(),
                           [&](const auto& i) { return i.id == shared.id && i.product.isInCloset; });
    }));
    // Counted again after the list has changed, so that a second like sent by the other screen in
    // the meantime would show.
    EXPECT_EQ(standin.requestsTo(path).size(), 1) << "one like, not one per screen";

    clickItem(panel, quickItem(panel, "closeDetailsButton"));
    ASSERT_TRUE(waitFor([&] { return !host.details; }));
}

TEST_F(CatalogueScreens, FilterPanelFiltersAndSortsTheGrid) {
    signIn();
    showHost();
    // The unfiltered number of cells, against which the filtered grid is compared below.
    const int all = cellCount();
    QQuickItem* button = quickItem(quick(), "filterButton");
    ASSERT_TRUE(button && button->isVisible());
    clickItem(quick(), button);
    ASSERT_TRUE(
        waitFor([&] { return host.lookvault->filtersView() && host.lookvault->filtersView()->isVisible(); }));
    ProductFiltersView* filters = host.lookvault->filtersView();
    QQuickWidget* panel = filters->quickWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(waitFor([&] { return quickItem(panel, "filterOption_Outerwear") != nullptr; }));
    clickItem(panel, quickItem(panel, "filterOption_Outerwear"));
    // The sort orders are on another segment of the panel, and their options exist only after it
    // is chosen, hence the wait before the next click.
    clickItem(panel, quickItem(panel, "segment2"));
    ASSERT_TRUE(waitFor([&] { return quickItem(panel, "filterOption_oldest") != nullptr; }));
    clickItem(panel, quickItem(panel, "filterOption_oldest"));
    EXPECT_EQ(filters->allSelectedValues(), (QStringList{"Outerwear", "oldest"}));
    ASSERT_TRUE(waitFor([&] { return quickItem(panel, "pill_oldest") != nullptr; }));
    EXPECT_TRUE(host.grab().save(test::screenshotPath("filter-panel.png")));

    // Requests made before the filters are applied are set aside, so that the wait below ends only
    // with a new one.
    const qsizetype pagesBefore = storePageQueries().size();
    clickItem(panel, quickItem(panel, "applyFiltersButton"));
    // The screen lets go of the panel once the filters are applied, so filters and panel must not
    // be used from here on.
    ASSERT_TRUE(waitFor([&] { return !host.lookvault->filtersView(); }));
    EXPECT_EQ(count("profuctFiltersUpdate"), 1);
    ASSERT_TRUE(
        waitFor([&] { return storePageQueries().size() > pagesBefore && !host.lookvault->showProgress(); }));
    // Exactly one query with the sort order shows that applying two choices reloads the list once,
    // not once per choice.
    const QStringList withSort = storePageQueries().filter("tryon_start_asc");
    ASSERT_EQ(withSort.size(), 1);
    const QUrlQuery asked(withSort.first());
    EXPECT_EQ(asked.queryItemValue("group"), "3") << "the group's id";
    EXPECT_EQ(asked.queryItemValue("sorting_by"), "tryon_start_asc");
    // The old cells may still be there when the answer arrives, so the wait ends only when the
    // grid holds fewer looks than before, but not none.
    ASSERT_TRUE(waitFor([&] { return cellCount() > 0 && cellCount() < all; }));
    const auto& shown = host.lookvault->viewModel()->productsArray();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].product.config->groups->contains(3)) << shown[i].id;
        if (i > 0) {
            // The dates are compared as text, which gives the order in time because they start
            // with the year: "2023-12-01" comes before "2024-01-01". Equal dates are allowed.
            EXPECT_LE(shown[i - 1].tryonStart, shown[i].tryonStart) << "oldest first";
        }
    }
    // The sort order counts as a choice too: Outerwear and oldest make 2.
    EXPECT_EQ(host.lookvault->selectedFiltersCount(), 2);
    EXPECT_EQ(quickItem(quick(), "filterCount")->property("text").toString(), "2");
}

TEST_F(CatalogueScreens, CollectiblesScreenShowsTheCollectiblesGroup) {
    host.addScreens();
    // Chosen before the window is shown, so the Lookvault screen is never the visible one in this
    // test.
    host.stack->setCurrentWidget(host.collectibles);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QQuickWidget* q = host.collectibles->quickWidget();
    ASSERT_TRUE(
        waitFor([&] { return rows(host.collectibles) > 0 && quickItem(q, "productGrid")->isVisible(); }));
    for (const auto& item : host.collectibles->viewModel()->productsArray())
        EXPECT_TRUE(item.product.isNFT) << item.id;
    const auto& looks = host.collectibles->viewModel()->productsArray();
    const qint64 first = looks.first().id;
    ASSERT_TRUE(waitFor([&] {
        // Checks at most four pictures, and fewer when the group is smaller, so that the row stays
        // inside the list.
        for (qsizetype row = 0; row < std::min<qsizetype>(4, looks.size()); ++row)
            if (!shown(test::findItem(quickItem(q, QStringLiteral("productCell%1").arg(looks[row].id)),
                                      "cellPicture")))
                return false;
        return true;
    }));
    EXPECT_TRUE(test::findItem(quickItem(q, QStringLiteral("productCell%1").arg(first)), "collectibleDot")
                    ->isVisible());
    EXPECT_TRUE(host.grab().save(test::screenshotPath("collectibles-screen.png")));
}

TEST_F(CatalogueScreens, PicturesAreDownloadedOnceAndShownFromTheCacheAfterwards) {
    showHost();
    const QString picture = QUrl(look(0).product.image.displayImageURL()).path();
    ASSERT_TRUE(waitFor([&] {
        auto* p = inCell(look(0).id, "cellPicture");
        return p && p->property("status").toInt() == 1;
    }));
    EXPECT_EQ(standin.requestsTo(picture).size(), 1);
    // The picture must be in the cache before the server starts to fail, or the second window
    // would have nothing to show.
    ASSERT_TRUE(ImageCache::shared().cached(QUrl(look(0).product.image.displayImageURL())));

    // A new screen, with the picture server failing: the picture still shows, and nothing is asked.
    standin.scriptFault(QJsonObject{{"path", picture}, {"drop", true}, {"count", 10}});
    // A second window in the same process has new screens and new QML items but shares the picture
    // cache, so a picture that loads here came from there.
    test::CatalogueHost second;
    second.addScreens();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QQuickWidget* q = second.lookvault->quickWidget();
    ASSERT_TRUE(waitFor([&] {
        auto* c = quickItem(q, QStringLiteral("productCell%1").arg(look(0).id));
        auto* p = test::findItem(c, "cellPicture");
        return p && p->property("status").toInt() == 1;
    }));
    EXPECT_EQ(standin.requestsTo(picture).size(), 1);
}

TEST_F(CatalogueScreens, FavoritesTabShowsTheClosetAndItsEmptyStateLeadsBackToAll) {
    signIn();
    showHost();
    // Tab 0 is FAVORITES and tab 1 is ALL. A signed-in user gets through to tab 0, unlike the
    // guest above.
    clickItem(quick(), quickItem(quick(), "lookvaultTab0"));
    EXPECT_EQ(host.lookvault->selectedLookvaultTab(), 0);
    ASSERT_TRUE(waitFor([&] { return host.lookvault->showEmptyViewForFavorites(); }));
    EXPECT_EQ(standin.requestsTo("/v2/products/closet/").size(), 1);
    QQuickItem* explore = quickItem(quick(), "exploreLookvaultButton");
    ASSERT_TRUE(explore && explore->isVisible());
    EXPECT_TRUE(host.grab().save(test::screenshotPath("lookvault-favorites-empty.png")));
    clickItem(quick(), explore);
    EXPECT_EQ(host.lookvault->selectedLookvaultTab(), 1);
    EXPECT_EQ(count("tabSwitchPublisher"), 0) << "on FAVORITES the button only switches the inner tab";
    ASSERT_TRUE(waitFor([&] { return grid()->isVisible() && cellCount() > 0; }));

    // A liked look shows on FAVORITES; "loginUpdate" there brings the screen back to ALL.
    const qint64 first = look(0).id;
    // The server knows the look by its product's id.
    const qint64 firstProduct = look(0).product.id;
    clickItem(quick(), inCell(first, "favoriteButton"));
    ASSERT_TRUE(waitFor([&] {
        return standin.requestsTo(QStringLiteral("/v2/products/%1/like").arg(firstProduct)).size() == 1;
    }));
    clickItem(quick(), quickItem(quick(), "lookvaultTab0"));
    // Exactly one cell, the look just liked, shows that the closet was loaded again and the
    // earlier empty result was not kept.
    ASSERT_TRUE(waitFor([&] { return !host.lookvault->showSkeletonView() && cellCount() == 1; }));
    EXPECT_EQ(look(0).product.id, firstProduct);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("loginUpdate"));
    EXPECT_EQ(host.lookvault->selectedLookvaultTab(), 1);
    ASSERT_TRUE(waitFor([&] { return !host.lookvault->showSkeletonView() && cellCount() > 1; }));

    // While another panel holds the mouse, the looks take no clicks.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("viewHitTestingStateUpdate"), false);
    // A look with a lens is chosen on purpose: a click on one without a lens might post nothing
    // anyway, and the check would pass for the wrong reason.
    int withLens = 0;
    while (look(withLens).product.lensId().isEmpty())
        ++withLens;
    ASSERT_TRUE(waitFor([&] { return cell(look(withLens).id) != nullptr; }));
    clickItem(quick(), cell(look(withLens).id));
    EXPECT_EQ(count("prepareToApplyLensNotification"), 0);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("viewHitTestingStateUpdate"), true);
}

TEST_F(CatalogueScreens, ThePagesFirstSelectionIsAnsweredByOneScreen) {
    host.addScreens();
    host.stack->setCurrentWidget(host.collectibles);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The Collected screen has to load its looks before it is hidden, so that both screens are
    // able to answer the notification.
    ASSERT_TRUE(waitFor([&] { return rows(host.collectibles) > 0; }));
    host.stack->setCurrentWidget(host.lookvault);
    ASSERT_TRUE(waitFor([&] { return !host.lookvault->showSkeletonView() && cellCount() > 0; }));

    // No last lens: the shown screen wears its first look with a lens; the hidden one stays quiet.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("setFirstProductAsSelectedNotification"));
    ASSERT_EQ(count("applyLensNotification"), 1);
    // The reference points into an entry of posted, so it is read before the next notification is
    // posted and the list grows.
    const auto& worn =
        std::any_cast<const StoreProductModel&>(std::find_if(posted.begin(), posted.end(), [](const auto& n) {
                                                    return n.name == "applyLensNotification";
                                                })->object);
    EXPECT_EQ(host.lookvault->selectedLensId(), worn.product.lensId());
    // Both screens take note that the page has listed its lenses, although only the visible one
    // puts a look on.
    EXPECT_TRUE(host.lookvault->didShowLookvaultTab());
    EXPECT_TRUE(host.collectibles->didShowLookvaultTab());

    // A last lens that the list holds is only marked, not worn again.
    QString other;
    // The lens must differ from the one worn now, or the selection would look right without having
    // changed.
    for (const auto& item : host.lookvault->viewModel()->productsArray())
        if (!item.product.lensId().isEmpty() && item.product.lensId() != worn.product.lensId())
            other = item.product.lensId();
    ASSERT_FALSE(other.isEmpty());
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("setFirstProductAsSelectedNotification"), other);
    EXPECT_EQ(count("applyLensNotification"), 1);
    EXPECT_EQ(host.lookvault->selectedLensId(), other);
}

// What the analytics hear of the screens: the Collected screen shown, the Lookvault tab chosen again
// after the page listed its lenses, and a look's details opened (with the look's store item id).
TEST_F(CatalogueScreens, TabsAndTheDetailsButtonAreCounted) {
    AmplitudeAgent::shared().setup();
    ASSERT_TRUE(AmplitudeAgent::shared().isEnabled());
    // Gives one entry for each event of the type, an empty string when it has no product, so the
    // size is the number of events and the content tells which looks they concern.
    auto events = [&](const QString& type) {
        QStringList products;
        for (const QJsonValue& e : standin.analyticsEvents())
            if (e.toObject().value("event_type").toString() == type)
                products << e.toObject().value("event_properties").toObject().value("product_id").toString();
        return products;
    };
    showHost();

    host.stack->setCurrentWidget(host.collectibles);
    EXPECT_TRUE(waitFor([&] { return events("desktop_collected_click").size() == 1; }));
    host.stack->setCurrentWidget(host.lookvault);

    // Only once the page has listed its lenses does choosing the Lookvault tab count.
    host.lookvault->setSelectedLookvaultTab(0);
    // The same move from tab 0 to tab 1 is made twice, before and after the notification, and only
    // the second is counted: two moves, one event.
    host.lookvault->setSelectedLookvaultTab(1);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("setFirstProductAsSelectedNotification"));
    host.lookvault->setSelectedLookvaultTab(0);
    host.lookvault->setSelectedLookvaultTab(1);
    EXPECT_TRUE(waitFor([&] { return events("desktop_lookvault_click").size() == 1; }));
    // Changing tabs loads the list again, so the cells have to come back before one can be
    // clicked.
    ASSERT_TRUE(waitFor([&] { return cellCount() > 0 && inCell(look(0).id, "detailsButton") != nullptr; }));

    const qint64 id = look(0).id;
    clickItem(quick(), inCell(id, "detailsButton"));
    // Comparing the whole list checks the number and the content together: one event, carrying
    // this store item's id.
    EXPECT_TRUE(waitFor([&] { return events("desktop_infopressed") == QStringList{QString::number(id)}; }));
    // Checked once more at the end, so that an event sent late by the earlier tab changes would be
    // noticed.
    EXPECT_EQ(events("desktop_lookvault_click").size(), 1);
    EXPECT_EQ(events("desktop_collected_click").size(), 1);
}
