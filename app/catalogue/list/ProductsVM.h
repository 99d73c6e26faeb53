#pragma once

#include "app/catalogue/filters/ProductFilter.h"
#include "app/catalogue/list/ProductListModel.h"
#include "app/catalogue/list/TabType.h"
#include "app/catalogue/service/CatalogueSession.h"
#include "app/catalogue/service/ProductsServiceProtocol.h"
#include "app/shared/SnapLensWebObject.h"
#include "app/shared/StoreProductModel.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// How a load treats what is already shown.
enum class ProductLoadingType : quint8 { fromCache = 0, forceReload = 1, append = 2 };

// The view model of the catalogue screen: loads the looks page by page (or from its caches), keeps the
// server's filter lists, loads the closet, sends likes and dislikes and hands a chosen look to the web
// camera. Lives on the main thread.
class ProductsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::ProductListModel* products READ products CONSTANT)
    Q_PROPERTY(bool showLogin READ showLogin WRITE setShowLogin NOTIFY showLoginChanged)
    Q_PROPERTY(bool showFilters READ showFilters WRITE setShowFilters NOTIFY showFiltersChanged)
    Q_PROPERTY(bool dislikeTriggered READ dislikeTriggered NOTIFY dislikeTriggeredChanged)
    Q_PROPERTY(qint64 totalCountInDB READ totalCountInDB NOTIFY totalCountInDBChanged)
    Q_PROPERTY(bool hasMorePages READ hasMorePages NOTIFY productsArrayChanged)
    Q_PROPERTY(QString selectedLensId READ selectedLensId NOTIFY selectedLensIdChanged)
public:
    using Completion = std::function<void(Result<bool>)>;
    using Filters = QMap<QString, QStringList>;
    static constexpr qint64 fetchLimit = 50;

    explicit ProductsVM(std::shared_ptr<ProductsServiceProtocol> productsService, QObject* parent = nullptr);
    ProductsVM(std::shared_ptr<ProductsServiceProtocol> productsService, CatalogueSession session,
               QObject* parent = nullptr);
    ~ProductsVM() override;

    ProductListModel* products() const { return productsModel_; }
    const QList<StoreProductModel>& productsArray() const { return productsArray_; }
    const QList<StoreProductModel>& cachedProductsArray() const { return cachedProductsArray_; }
    // The lens descriptions the screen hands over; the view model only holds them.
    const QList<SnapLensWebObject>& snapLensArray() const { return snapLensArray_; }
    void setSnapLensArray(QList<SnapLensWebObject> lenses);
    bool showLogin() const { return showLogin_; }
    void setShowLogin(bool value);
    bool showFilters() const { return showFilters_; }
    void setShowFilters(bool value);
    bool dislikeTriggered() const { return dislikeTriggered_; }
    qint64 totalCountInDB() const { return totalCountInDB_; }
    // Whether the server holds store items the list has not received yet. Looks dropped for want of a
    // lens keep the shown number below the total for good, so the grid asks this instead.
    bool hasMorePages() const { return receivedFromServer_ < totalCountInDB_; }
    qint64 favoritesRequestCounter() const { return favoritesRequestCounter_; }
    void setFavoritesRequestCounter(qint64 value) { favoritesRequestCounter_ = value; }

    const std::optional<Filters>& applyFilters() const { return applyFilters_; }
    void setApplyFilters(std::optional<Filters> filters) { applyFilters_ = std::move(filters); }
    // The filter panel's selection as it arrives from QML or a notification.
    Q_INVOKABLE void setApplyFiltersMap(const QVariantMap& filters);

    // Loading.
    void checkProductStoreAndFetch(TabType filtersState, ProductLoadingType loadType,
                                   Completion completion = {});
    Q_INVOKABLE void clearProductsAndCache();
    void fetchProducts(TabType filtersState, Completion completion = {});
    void fetchNftProducts(qint64 nftId, Completion completion = {});
    bool fetchProductsFromCache(TabType tab, const QList<ProductFilter>& filters,
                                const std::optional<QString>& sortBy);
    std::pair<QList<ProductFilter>, std::optional<QString>> buildRequestFilters(TabType filtersState) const;
    static QList<StoreProductModel> filterAndSortCachedProducts(const QList<StoreProductModel>& products,
                                                                const QList<ProductFilter>& filters,
                                                                const std::optional<QString>& sortBy);

    // Closet, likes and selection.
    // The screen's steps before it shows the closet: count 0, page 0, empty list.
    Q_INVOKABLE void startCloset();
    QFuture<void> fetchMyCloset();
    // Likes take the store item's id; the request names the look's product, whose id the server's
    // store items need not share.
    Q_INVOKABLE void likeProduct(qint64 id);
    Q_INVOKABLE void dislikeProduct(qint64 id);
    // Takes the product's id (the grid's and the page's number for a look).
    Q_INVOKABLE void selectProduct(qint64 productId, bool prepare);
    // Marks the first look with this store item id in or out of the closet at once (the grid's heart
    // changes before its request answers); no such look: nothing changes.
    void markInCloset(qint64 id, bool inCloset);
    void postApplyLensNotification(const std::optional<StoreProductModel>& product, bool prepare);

    // The web camera page has listed its lenses ("setFirstProductAsSelectedNotification"): with the lens it
    // wears, that look is marked as selected; without one, the first look with a lens is worn. Arriving
    // before any look is loaded, it is answered once the first looks are there.
    void onSetFirstProductAsSelected(const std::optional<QString>& lensId);
    const QString& selectedLensId() const { return selectedLensId_; }

    // The time after a selection when the progress sheet is told to close.
    void setProgressCloseDelayMs(int ms) { progressCloseDelayMs_ = ms; }

signals:
    void productsArrayChanged();
    void showLoginChanged();
    void showFiltersChanged();
    void dislikeTriggeredChanged();
    void totalCountInDBChanged();
    void selectedLensIdChanged();

private:
    struct Load;
    void fetchProductsForLoad(TabType filtersState, std::shared_ptr<Load> load);
    void fetchNftProductsForLoad(qint64 nftId, std::shared_ptr<Load> load);
    void loadAfterCheck(TabType filtersState, ProductLoadingType loadType, std::shared_ptr<Load> load);
    bool isCurrent(const Load& load) const;
    // The request a tab's list is fetched with under the current filters, as one comparable text.
    QString queryText(TabType tab) const;
    // A list built for another query is emptied, so the next page starts at offset 0 of this one.
    void adoptQuery(const QString& query);
    // Keeps the filters of an answer and ends a stale or failed load; true when the load goes on.
    bool keepFiltersAnswer(const std::shared_ptr<Load>& load, const Result<ServerFiltersModel>& result);

    void setProductsArray(QList<StoreProductModel> products);
    void setCachedProductsArray(QList<StoreProductModel> products);
    void setTotalCountInDB(qint64 count);
    // Appends the looks not yet in the list.
    void appendProducts(const QList<StoreProductModel>& items);
    void setInCloset(qint64 id, bool inCloset, bool* found);
    // Position of the first look whose store item has this id, or -1.
    qsizetype indexOf(qint64 id) const;
    // Position of the first look whose product has this id, or -1.
    qsizetype indexOfProduct(qint64 productId) const;
    // The product id of the look with this store item id; the number itself when no such look is held.
    qint64 productIdOf(qint64 id) const;

    std::shared_ptr<ProductsServiceProtocol> productsService;
    ProductListModel* productsModel_;
    QList<StoreProductModel> productsArray_;
    QList<StoreProductModel> cachedProductsArray_;
    QList<SnapLensWebObject> snapLensArray_;
    QString selectedLensId_;
    std::optional<std::optional<QString>> pendingFirstSelection_;
    bool showLogin_;
    bool showFilters_ = false;
    bool dislikeTriggered_ = false;
    std::optional<Filters> applyFilters_;
    qint64 totalCountInDB_ = 0;
    qint64 favoritesRequestCounter_ = 0;

    // Store items received from the server for the list now shown: the next page starts after them,
    // whatever the augmented-reality filter kept.
    qint64 receivedFromServer_ = 0;
    qint64 receivedForCachedArray_ = 0;
    // Raised by every load; answers of older loads are dropped.
    quint64 generation_ = 0;
    // The query the shown list and the in-memory list were fetched with; none: not known (an empty list,
    // the collectibles' cache), which the next page adopts.
    std::optional<QString> listQuery_;
    std::optional<QString> cachedArrayQuery_;
    // A reload is waiting for its freshness check: a next page asked for meanwhile reloads instead.
    bool reloadPending_ = false;
    // The closet page on its way: a second call while it travels waits for it instead of asking again.
    QFuture<void> closetRequest_;
    std::optional<quint64> closetInFlight_; // the load generation of the page on its way
    CatalogueSession session_;
    int progressCloseDelayMs_ = 10000;
};

} // namespace velmora
