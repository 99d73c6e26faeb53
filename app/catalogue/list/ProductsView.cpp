/*
 * Drives one catalogue screen whose grid is drawn in QML: user actions and application
 * notifications arrive here, become requests to the view model, and return as flags and signals
 * for QML. Showing the screen or changing its inner tab starts a load through selectLookvaultTab,
 * and its completion clears the progress flags and chooses an empty state. A proxy between the
 * list and the grid can keep only closet looks. Load callbacks hold a QPointer to the screen, and
 * favourites loads also carry a generation number, so a late answer cannot write over a newer
 * tab's flags.
 */
#include "app/catalogue/list/ProductsView.h"

#include "app/catalogue/CatalogueQuick.h"
#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/service/CatalogueStorage.h"
#include "app/catalogue/service/ProductsService.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/ContinueWhileAlive.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QList>
#include <QQuickWidget>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace velmora {

namespace {

// Every catalogue screen alive, to tell which one answers a notification meant for the look on show.
QList<QPointer<ProductsView>>& screens() {
    // QPointer entries read as null once their screen is gone, so a walk over the list must test
    // each one before use.
    static QList<QPointer<ProductsView>> all;
    return all;
}

// The screen that opened the details panel last: its likes and dislikes are that screen's.
QPointer<ProductsView>& detailsOwner() {
    // Turns null when that screen is destroyed; onLikeOrDislikeSelectedProduct then falls back to
    // whichever screen is visible.
    static QPointer<ProductsView> owner;
    return owner;
}

void post(const QString& name, std::any object = {}) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(object));
}

// Accepts the filters either as their own type or as a QVariantMap, which is rebuilt key by key.
// The result is nullopt both for an empty payload and for one that cannot be read, so callers
// treat the two alike.
std::optional<ProductsVM::Filters> filtersFrom(const std::any& object, const QString& name) {
    if (const auto* f = std::any_cast<ProductsVM::Filters>(&object))
        return *f;
    if (const auto* map = std::any_cast<QVariantMap>(&object)) {
        ProductsVM::Filters f;
        for (auto it = map->begin(); it != map->end(); ++it) {
            // One value that cannot become a string list rejects the whole map, so a filter set is
            // not applied in part.
            if (!it.value().canConvert<QStringList>())
                return std::nullopt;
            f.insert(it.key(), it.value().toStringList());
        }
        return f;
    }
    // An empty payload is a normal way to say "no filters"; only a filled one of a foreign type is
    // reported.
    if (object.has_value())
        platform::reportUnexpectedPayload(name, object, typeid(ProductsVM::Filters).name());
    return std::nullopt;
}

// std::any_cast matches the exact stored type and does no integer conversion, so each width a
// sender may post is tried in turn. An `int` 7 would be missed by the qint64 cast alone.
std::optional<qint64> integerFrom(const std::any& object, const QString& name) {
    if (const auto* v = std::any_cast<qint64>(&object))
        return *v;
    if (const auto* v = std::any_cast<int>(&object))
        return *v;
    if (const auto* v = std::any_cast<long>(&object))
        return *v;
    if (object.has_value())
        platform::reportUnexpectedPayload(name, object, typeid(qint64).name());
    return std::nullopt;
}

} // namespace

// invalidateFilter puts every source row through filterAcceptsRow again, which the early return
// spares when nothing changed.
void ShownProductsModel::setOnlyCloset(bool onlyCloset) {
    if (onlyCloset_ == onlyCloset)
        return;
    onlyCloset_ = onlyCloset;
    invalidateFilter();
}

bool ShownProductsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!onlyCloset_)
        return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(ProductListModel::InClosetRole).toBool();
}

// Searches the rows as filtered, not the source list, so the result is a grid row and a look
// hidden by the closet filter gives -1.
int ShownProductsModel::rowOfLens(const QString& lensId) const {
    for (int r = 0; r < rowCount(); ++r)
        if (index(r, 0).data(ProductListModel::LensIdRole).toString() == lensId)
            return r;
    return -1;
}

int ShownProductsModel::rowOfItem(qint64 itemId) const {
    for (int r = 0; r < rowCount(); ++r)
        if (index(r, 0).data(ProductListModel::ItemIdRole).toLongLong() == itemId)
            return r;
    return -1;
}

// Each call of the factory builds its own service and networker, so two screens share neither.
ProductsView::ViewModelFactory ProductsView::defaultViewModel() {
    return [] { return new ProductsVM(std::make_shared<ProductsService>(std::make_shared<Networker>())); };
}

// The factory must return a view model, since the body uses it without a null test. The proxy gets
// its source and the fields their first values before the QML widget is made, so the QML finds
// them ready.
ProductsView::ProductsView(ViewModelFactory viewModel, TabType currentState, LooksProtocol* productDelegate,
                           QWidget* parent)
    : QWidget(parent), viewModel_(viewModel()), shown_(new ShownProductsModel(this)),
      currentState_(currentState), productDelegate_(productDelegate) {
    setObjectName(currentState == TabType::nft ? QStringLiteral("collectiblesScreen")
                                               : QStringLiteral("lookvaultScreen"));
    setAccessibleName(currentState == TabType::nft ? tr("My Collectibles") : tr("Lookvault"));
    // As a child, the view model is deleted by QObject's destructor, after the body of
    // ~ProductsView has run.
    viewModel_->setParent(this);
    // Written straight to the field: at this point there is no grid to scroll and nobody to
    // signal.
    selectedLensId_ = AmplitudeAgent::shared().lensId.value_or(QString());
    realUser_ = UserSessionManager::shared().realUser();
    shown_->setSourceModel(viewModel_->products());
    // With this on, rows are filtered again when the source signals changed data, so a look whose
    // closet role turns false leaves the Favorites grid without another call to setOnlyCloset.
    shown_->setDynamicSortFilter(true);
    shownCount_ = int(viewModel_->productsArray().size());

    // The signal brings no old size, so the screen keeps its own count to compare with. A change
    // that leaves the count alone, 20 looks before and 20 after, does not move the grid.
    connect(viewModel_, &ProductsVM::productsArrayChanged, this, [this] {
        const int before = shownCount_;
        shownCount_ = int(viewModel_->productsArray().size());
        if (before != shownCount_)
            onProductsCountChanged(before);
    });
    connect(viewModel_, &ProductsVM::dislikeTriggeredChanged, this, &ProductsView::onDislikeTriggered);
    connect(viewModel_, &ProductsVM::selectedLensIdChanged, this,
            [this] { setSelectedLensId(viewModel_->selectedLensId()); });
    connect(viewModel_, &ProductsVM::showFiltersChanged, this, &ProductsView::updateFiltersPanel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    quick_ = cataloguequick::makeQuickWidget(this, this, QStringLiteral("ProductsView.qml"));
    quick_->setObjectName(QStringLiteral("productsViewQuick"));
    quick_->setAccessibleName(accessibleName());
    layout->addWidget(quick_);

    screens().append(this);
    observeNotifications();
}

ProductsView::~ProductsView() {
    // The panel and the QML go first: they read this screen. The view model says nothing more to it.
    delete filtersView_;
    delete quick_;
    // The view model still lives until the base destructor deletes the children, so its signals
    // are cut here, before the members their slots use are gone.
    if (viewModel_)
        viewModel_->disconnect(this);
    // The observers capture a bare `this`; one left registered would be called on a destroyed
    // screen.
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    screens().removeAll(QPointer<ProductsView>(this));
    screens().removeAll(QPointer<ProductsView>());
}

// The position in this list is the tab number used throughout: 0 is Favorites, 1 is All.
QStringList ProductsView::lookvaultTabs() const {
    return {tr("Favorites").toUpper(), tr("All").toUpper()};
}

// Counts chosen values, not filter names: two categories and one designer give 3. With no filters
// applied the result is 0.
int ProductsView::selectedFiltersCount() const {
    int count = 0;
    if (const auto& filters = viewModel_->applyFilters()) {
        for (const QStringList& values : *filters)
            count += int(values.size());
    }
    return count;
}

bool ProductsView::realUser() const {
    return realUser_;
}

// The pointer leads into the view model's own array and holds only until that list changes, so
// don't keep it across a call that may reload or edit the list.
const StoreProductModel* ProductsView::item(qint64 itemId) const {
    for (const StoreProductModel& i : viewModel_->productsArray())
        if (i.id == itemId)
            return &i;
    return nullptr;
}

// Choosing the current tab again does nothing, not even a reload; onAppear calls
// selectLookvaultTab directly for that. The proxy's filter is switched before the signal, so its
// listeners already see the rows of the new tab.
void ProductsView::setSelectedLookvaultTab(int tab) {
    if (selectedLookvaultTab_ == tab)
        return;
    selectedLookvaultTab_ = tab;
    shown_->setOnlyCloset(isFavoritesTab());
    emit selectedLookvaultTabChanged();
    // The strip sits on the Lookvault screen only; the collectibles screen never changes its tab.
    if (currentState_ == TabType::explore)
        selectLookvaultTab(tab);
}

// The early return also stops the echo when the view model reports the lens that applyProduct has
// just set here.
void ProductsView::setSelectedLensId(const QString& lensId) {
    if (selectedLensId_ == lensId)
        return;
    selectedLensId_ = lensId;
    emit selectedLensIdChanged();
    const int row = shown_->rowOfLens(lensId);
    // A lens outside the shown rows is still remembered as selected; only the scroll is left out.
    if (row >= 0)
        emit scrollToRow(row);
}

void ProductsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and must not reload the list.
    if (!event->spontaneous())
        onAppear();
}

void ProductsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel is a child laid over the screen, outside the layout, so it has to follow the size
    // by hand.
    if (filtersView_)
        filtersView_->setGeometry(rect());
}

void ProductsView::onAppear() {
    // The first request must carry a token.
    if (UserSessionManager::shared().accessToken().isEmpty())
        UserSessionManager::shared().setGuestTokens();
    // Goes past the setter on purpose of its effect: the tab is unchanged, yet each show must load
    // again.
    selectLookvaultTab(selectedLookvaultTab_);
}

void ProductsView::selectLookvaultTab(int tab) {
    set(showProgress_, true);
    set(showSkeletonView_, true);
    set(showEmptyViewForFavorites_, false);
    // On the Lookvault screen the click event is sent only once onSetFirstProductAsSelected has
    // raised didShowLookvaultTab_, so loads before that are not counted as clicks.
    if (tab == 1) {
        if (currentState_ == TabType::nft)
            AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_collected_click"));
        else if (currentState_ == TabType::explore && didShowLookvaultTab_)
            AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_lookvault_click"));
        // Leaving Favorites outdates its loads too: their callbacks find another generation and
        // leave the flags to this tab.
        ++favoritesGeneration_;
        // An outdated favourites page returns before it clears this flag, so it is cleared here or
        // paging would stay blocked.
        pageLoading_ = false;
        QPointer<ProductsView> self(this);
        viewModel_->checkProductStoreAndFetch(currentState_, ProductLoadingType::forceReload,
                                              [self](Result<bool>) {
                                                  if (self)
                                                      self->onLoadFinished();
                                              });
    } else if (tab == 0) {
        loadFavorites();
    } else {
        std::fputs("No action\n", stdout);
    }
}

// Runs for a failed load as well as a good one, since the result is not looked at; the empty state
// depends only on what the list holds.
void ProductsView::onLoadFinished() {
    set(showProgress_, false);
    set(showSkeletonView_, false);
    if (currentState_ == TabType::nft)
        set(showEmptyViewForNFTs_, viewModel_->productsArray().isEmpty());
}

void ProductsView::loadFavorites() {
    // Each load takes a new number, and every later step compares its own copy with the field. If
    // load 5 answers after load 6 has begun, 5 no longer matches and changes nothing.
    const quint64 generation = ++favoritesGeneration_;
    pageLoading_ = false;
    // Must come before the fetch, which continues from the paging state that this resets.
    viewModel_->startCloset(); // count 0, page 0, empty list
    set(canAppendMoreProducts_, false);
    QPointer<ProductsView> self(this);
    continueWhileAlive(viewModel_->fetchMyCloset(), this, [self, generation] {
        // A tab chosen since then owns the screen's flags.
        if (!self || self->favoritesGeneration_ != generation)
            return;
        self->set(self->showProgress_, false);
        self->set(self->showSkeletonView_, false);
        self->set(self->showEmptyViewForFavorites_, self->viewModel_->productsArray().isEmpty());
        // Paging opens one second after the first page, so a last cell that is visible at once
        // does not immediately ask for another. The generation is tested again because a new load
        // may have begun within that second and barred paging for itself.
        QTimer::singleShot(1000, self, [self, generation] {
            if (self && self->favoritesGeneration_ == generation)
                self->set(self->canAppendMoreProducts_, true);
        });
    });
}

// Cells are known by the store item's id, but the view model selects by product id, so the look is
// found first. An id no longer in the list does nothing.
void ProductsView::applyProduct(qint64 itemId) {
    const StoreProductModel* look = item(itemId);
    if (!look)
        return;
    // Read before setSelectedLensId, whose signals run other code that could change the list and
    // leave `look` dangling.
    const qint64 productId = look->product.id;
    if (!look->product.lensId().isEmpty())
        setSelectedLensId(look->product.lensId());
    viewModel_->selectProduct(productId, true);
}

void ProductsView::showDetails(qint64 itemId) {
    const StoreProductModel* look = item(itemId);
    if (!productDelegate_ || !look)
        return;
    // Copied because the delegate runs outside code, after which a pointer into the list may no
    // longer hold; the event below needs the id too.
    const StoreProductModel copy = *look;
    // Set before the panel opens, so a like sent from it already finds its screen.
    detailsOwner() = this;
    productDelegate_->showProductDetails(copy);
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_infopressed"), copy.id, std::nullopt, true);
}

void ProductsView::toggleFavorite(qint64 itemId, bool wasFavorite) {
    // Asks the session itself rather than realUser_, which is refreshed only by a login
    // notification. A guest's heart stays as it was.
    if (!UserSessionManager::shared().realUser()) {
        requestLogin();
        return;
    }
    // The heart changes before the request; a look the list no longer holds still gets its request.
    viewModel_->markInCloset(itemId, !wasFavorite);
    // The state the cell showed decides between like and dislike, so the request matches what the
    // user saw when clicking.
    if (wasFavorite)
        viewModel_->dislikeProduct(itemId);
    else
        viewModel_->likeProduct(itemId);
}

// Does nothing unless the id is that of the last look in the view model's list. With 20 looks
// held, only the twentieth can ask for a page.
void ProductsView::loadNextPageIfNeeded(qint64 itemId) {
    const auto& products = viewModel_->productsArray();
    if (products.isEmpty() || products.last().id != itemId || pageLoading_)
        return;
    QPointer<ProductsView> self(this);
    if (selectedLookvaultTab_ == 0) {
        // With 40 looks held of a total of 40 there is nothing left to fetch; the second test is
        // the one-second pause set up by loadFavorites.
        if (products.size() >= viewModel_->totalCountInDB() || !canAppendMoreProducts_)
            return;
        pageLoading_ = true;
        // Taken without raising it: a further page belongs to the load that began the list and is
        // outdated together with it.
        const quint64 generation = favoritesGeneration_;
        continueWhileAlive(viewModel_->fetchMyCloset(), this, [self, generation] {
            if (!self || self->favoritesGeneration_ != generation)
                return;
            self->pageLoading_ = false;
            self->set(self->showProgress_, false);
            self->set(self->showSkeletonView_, false);
            self->set(self->showEmptyViewForFavorites_, self->viewModel_->productsArray().isEmpty());
        });
        return;
    }
    // Looks kept back for want of a lens leave the list short of the total for good: the server's own
    // count of what it sent decides whether a page is left.
    if (selectedLookvaultTab_ != 1 || !viewModel_->hasMorePages())
        return;
    // Cleared by the answer whether it succeeded or not, so after a failure the last cell can ask
    // again.
    pageLoading_ = true;
    viewModel_->checkProductStoreAndFetch(currentState_, ProductLoadingType::append, [self](Result<bool>) {
        if (!self)
            return;
        self->pageLoading_ = false;
        self->onNextPageLoaded();
    });
}

void ProductsView::onNextPageLoaded() {
    if (currentState_ != TabType::nft)
        return;
    set(showSkeletonView_, false);
    set(showEmptyViewForNFTs_, viewModel_->productsArray().isEmpty());
}

// Going from 20 to 40 is an added page and stays put; from 0 to 20, or from 40 to 12, the grid
// moves to the first look.
void ProductsView::onProductsCountChanged(int before) {
    // A list that starts again shows its first look; a page added at the end keeps the place the user
    // scrolled to.
    if (viewModel_->productsArray().isEmpty() || (before > 0 && shownCount_ > before))
        return;
    // The first look of the full list may be hidden by the closet filter; the row is then -1 and
    // nothing scrolls.
    const int row = shown_->rowOfItem(viewModel_->productsArray().first().id);
    if (row >= 0)
        emit scrollToRow(row);
}

void ProductsView::onDislikeTriggered() {
    // Outside Favorites the count stays 1, which keeps the favourites' empty state from showing
    // there.
    int count = 1;
    if (selectedLookvaultTab_ == 0) {
        count = 0;
        // Counts hearts, not looks, because an unliked look can stay in the array while the proxy
        // hides it. Three looks with one heart give 1; with no heart left the empty state appears.
        for (const StoreProductModel& i : viewModel_->productsArray())
            count += i.product.isInCloset ? 1 : 0;
    }
    if (count != 0) {
        set(showSkeletonView_, viewModel_->productsArray().isEmpty());
        set(showEmptyViewForFavorites_, false);
    } else {
        set(showSkeletonView_, false);
        set(showEmptyViewForFavorites_, true);
    }
}

void ProductsView::requestLogin() {
    post(contract::notification::addLoginView);
}

void ProductsView::signIn() {
    requestLogin();
}

// Only flips the view model's flag; its change signal then makes updateFiltersPanel open or close
// the panel, so the flag and the panel agree.
void ProductsView::toggleFilters() {
    viewModel_->setShowFilters(!viewModel_->showFilters());
}

void ProductsView::openLookvaultAll() {
    if (!isFavoritesTab())
        post(contract::notification::tabSwitchPublisher, std::any(int(TabType::explore)));
    // Does nothing on a screen already at tab 1; from Favorites it switches to All and loads it.
    setSelectedLookvaultTab(1);
}

// Makes the panel follow the view model's showFilters flag. The panel closes itself the same way,
// by setting that flag through its callback.
void ProductsView::updateFiltersPanel() {
    if (viewModel_->showFilters()) {
        if (filtersView_)
            return;
        QPointer<ProductsVM> vm(viewModel_);
        // The panel starts from the filters now in force, so reopening it shows the current
        // choice.
        auto* filtersVM = new ProductFiltersVM(
            std::make_shared<ProductsService>(std::make_shared<Networker>()), viewModel_->applyFilters());
        filtersView_ = new ProductFiltersView(
            filtersVM,
            [vm](bool present) {
                if (vm)
                    vm->setShowFilters(present);
            },
            this);
        filtersView_->setGeometry(rect());
        filtersView_->show();
        filtersView_->raise();
        return;
    }
    if (filtersView_) {
        filtersView_->hide();
        // The close request can come from the panel's own callback, and deleting it at once would
        // destroy it beneath its running code.
        filtersView_->deleteLater();
        // Cleared now, since the QPointer would stay set until the deferred delete, and a
        // reopening before then would take the old panel for a live one.
        filtersView_ = nullptr;
    }
}

// Notifications

void ProductsView::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    using platform::Notification;
    center.addObserver(contract::notification::loginUpdate, this,
                       [this](const Notification&) { onLoginUpdate(); });
    center.addObserver(contract::notification::switchToDefaultTab, this,
                       [this](const Notification&) { setSelectedLookvaultTab(1); });
    center.addObserver(contract::notification::productFiltersUpdate, this,
                       [this](const Notification& n) { onProductFiltersUpdate(n.object); });
    center.addObserver(contract::notification::nftFiltersUpdate, this,
                       [this](const Notification& n) { onNftFiltersUpdate(n.object); });
    center.addObserver(contract::notification::snapLensesUpdate, this, [this](const Notification& n) {
        if (const auto* lenses = platform::objectAs<QList<SnapLensWebObject>>(n))
            viewModel_->setSnapLensArray(*lenses);
    });
    center.addObserver(contract::notification::viewHitTestingStateUpdate, this,
                       [this](const Notification& n) {
                           if (const auto* allows = platform::objectAs<bool>(n))
                               set(allowsHitTesting_, *allows);
                       });
    center.addObserver(contract::notification::setFirstProductAsSelected, this,
                       [this](const Notification& n) { onSetFirstProductAsSelected(n.object); });
    center.addObserver(contract::notification::likeSelectedProduct, this,
                       [this](const Notification& n) { onLikeOrDislikeSelectedProduct(n.object, true); });
    center.addObserver(contract::notification::dislikeSelectedProduct, this,
                       [this](const Notification& n) { onLikeOrDislikeSelectedProduct(n.object, false); });
}

void ProductsView::onLoginUpdate() {
    const bool real = UserSessionManager::shared().realUser();
    // The signal goes out only when the kind of user really changed; the steps after it run on
    // every login update.
    if (real != realUser_) {
        realUser_ = real;
        emit realUserChanged();
    }
    viewModel_->setShowLogin(!real);
    // From Favorites the change of tab loads All by itself; any other screen asks the application
    // to go to the Lookvault tab.
    if (isFavoritesTab())
        setSelectedLookvaultTab(1);
    else
        post(contract::notification::tabSwitchPublisher, std::any(int(TabType::explore)));
}

void ProductsView::onProductFiltersUpdate(const std::any& object) {
    set(showProgress_, true);
    set(showEmptyViewForFilters_, false);
    // Set before the fetch so that the reload runs with the new choice; a payload without readable
    // filters sets none.
    viewModel_->setApplyFilters(filtersFrom(object, contract::notification::productFiltersUpdate));
    emit stateChanged(); // the filter button's count
    QPointer<ProductsView> self(this);
    viewModel_->checkProductStoreAndFetch(currentState_, ProductLoadingType::forceReload,
                                          [self](Result<bool>) {
                                              if (self)
                                                  self->onFilterLoadFinished();
                                          });
}

// An empty list counts as a filter miss only when at least one filter value is chosen; an empty
// catalogue without filters does not raise this state.
void ProductsView::onFilterLoadFinished() {
    set(showProgress_, false);
    set(showEmptyViewForFilters_, viewModel_->productsArray().isEmpty() && selectedFiltersCount() > 0);
}

void ProductsView::onNftFiltersUpdate(const std::any& object) {
    viewModel_->setApplyFilters(filtersFrom(object, contract::notification::nftFiltersUpdate));
    viewModel_->checkProductStoreAndFetch(TabType::nft, ProductLoadingType::forceReload);
}

void ProductsView::onSetFirstProductAsSelected(const std::any& object) {
    // One screen answers, or each would have its own first look worn: the one on show, else the Lookvault.
    bool anyVisible = false;
    for (const auto& s : screens())
        anyVisible = anyVisible || (s && s->isVisible());
    // With both screens hidden, only the `explore` one passes; with one visible, only that one
    // does.
    const bool answers = anyVisible ? isVisible() : currentState_ == TabType::explore;
    if (answers) {
        const auto* lens = std::any_cast<QString>(&object);
        if (!lens && object.has_value())
            platform::reportUnexpectedPayload(contract::notification::setFirstProductAsSelected, object,
                                              typeid(QString).name());
        viewModel_->onSetFirstProductAsSelected(lens ? std::optional<QString>(*lens) : std::nullopt);
    }
    // Raised on every screen that hears the message, also on those that did not answer it.
    didShowLookvaultTab_ = true;
}

void ProductsView::onLikeOrDislikeSelectedProduct(const std::any& object, bool like) {
    // The panel's tap is the like of the screen that opened it, sent once.
    if (detailsOwner() ? detailsOwner() != this : !isVisible())
        return;
    // The details panel names the look by its store item's id.
    const auto itemId = integerFrom(object, like ? contract::notification::likeSelectedProduct
                                                 : contract::notification::dislikeSelectedProduct);
    if (!itemId)
        return;
    // A look no longer in this list gets no request here, whereas toggleFavorite sends one
    // regardless.
    for (const StoreProductModel& i : viewModel_->productsArray()) {
        if (i.id == *itemId) {
            if (like)
                viewModel_->likeProduct(i.id);
            else
                viewModel_->dislikeProduct(i.id);
            return;
        }
    }
}

} // namespace velmora
