#pragma once

#include "app/catalogue/list/LooksProtocol.h"
#include "app/catalogue/list/ProductsVM.h"
#include "app/catalogue/list/TabType.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QWidget>
#include <functional>

class QQuickWidget;
class QQuickItem;

namespace velmora {

class ProductFiltersView;

// The looks the grid shows: every look, or on the FAVORITES inner tab only those in the closet.
class ShownProductsModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setOnlyCloset(bool onlyCloset);
    Q_INVOKABLE int rowOfLens(const QString& lensId) const;
    Q_INVOKABLE int rowOfItem(qint64 itemId) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool onlyCloset_ = false;
};

// The catalogue screen of the collectibles tab (`nft`) and of the Lookvault tab (`explore`): header, the
// two-column grid of looks with skeleton cells while loading and the next page at the end of the list,
// the empty states, the sign-in or filter button, and the filter panel over it.
//
// How to host: `new ProductsView(ProductsView::defaultViewModel(), TabType::explore, controller, parent)`
// where `controller` implements LooksProtocol (it shows the details panel); put the widget in the side
// menu's tab (434 points wide). One screen per tab: each has its own view model. The screen loads when it
// is first shown and answers the application's notifications itself; sign-in requests go out as
// "addLoginViewtNotification".
class ProductsView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(velmora::ProductsVM* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(QObject* shownProducts READ shownProducts CONSTANT)
    Q_PROPERTY(int currentState READ currentStateValue CONSTANT)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY stateChanged)
    Q_PROPERTY(bool showSkeletonView READ showSkeletonView NOTIFY stateChanged)
    Q_PROPERTY(bool showEmptyViewForNFTs READ showEmptyViewForNFTs NOTIFY stateChanged)
    Q_PROPERTY(bool showEmptyViewForFavorites READ showEmptyViewForFavorites NOTIFY stateChanged)
    Q_PROPERTY(bool showEmptyViewForFilters READ showEmptyViewForFilters NOTIFY stateChanged)
    Q_PROPERTY(bool allowsHitTesting READ allowsHitTesting NOTIFY stateChanged)
    Q_PROPERTY(QString selectedLensId READ selectedLensId NOTIFY selectedLensIdChanged)
    Q_PROPERTY(int selectedLookvaultTab READ selectedLookvaultTab WRITE setSelectedLookvaultTab NOTIFY
                   selectedLookvaultTabChanged)
    Q_PROPERTY(QStringList lookvaultTabs READ lookvaultTabs CONSTANT)
    Q_PROPERTY(bool isFavoritesTab READ isFavoritesTab NOTIFY selectedLookvaultTabChanged)
    Q_PROPERTY(int selectedFiltersCount READ selectedFiltersCount NOTIFY stateChanged)
    Q_PROPERTY(bool realUser READ realUser NOTIFY realUserChanged)
public:
    using ViewModelFactory = std::function<ProductsVM*()>;

    // `viewModel` runs once, here; the screen owns what it makes.
    ProductsView(ViewModelFactory viewModel, TabType currentState, LooksProtocol* productDelegate,
                 QWidget* parent = nullptr);
    ~ProductsView() override;

    // A new view model over a new catalogue service and HTTP client.
    static ViewModelFactory defaultViewModel();

    ProductsVM* viewModel() const { return viewModel_; }
    QObject* shownProducts() const { return shown_; }
    TabType currentState() const { return currentState_; }
    int currentStateValue() const { return int(currentState_); }
    QQuickWidget* quickWidget() const { return quick_; }
    ProductFiltersView* filtersView() const { return filtersView_; }

    bool showProgress() const { return showProgress_; }
    bool showSkeletonView() const { return showSkeletonView_; }
    bool showEmptyViewForNFTs() const { return showEmptyViewForNFTs_; }
    bool showEmptyViewForFavorites() const { return showEmptyViewForFavorites_; }
    bool showEmptyViewForFilters() const { return showEmptyViewForFilters_; }
    bool allowsHitTesting() const { return allowsHitTesting_; }
    const QString& selectedLensId() const { return selectedLensId_; }
    int selectedLookvaultTab() const { return selectedLookvaultTab_; }
    void setSelectedLookvaultTab(int tab);
    QStringList lookvaultTabs() const;
    bool didShowLookvaultTab() const { return didShowLookvaultTab_; }
    bool canAppendMoreProducts() const { return canAppendMoreProducts_; }
    bool isFavoritesTab() const { return currentState_ == TabType::explore && selectedLookvaultTab_ == 0; }
    int selectedFiltersCount() const;
    bool realUser() const;

    // Inner tab change, also run each time the screen is shown.
    Q_INVOKABLE void selectLookvaultTab(int tab);
    void onAppear();

    // The grid's actions (by the store item's id, the identity of a cell).
    Q_INVOKABLE void applyProduct(qint64 itemId);
    Q_INVOKABLE void showDetails(qint64 itemId);
    // `wasFavorite`: the heart as the cell shows it.
    Q_INVOKABLE void toggleFavorite(qint64 itemId, bool wasFavorite);
    Q_INVOKABLE void loadNextPageIfNeeded(qint64 itemId);
    // The bottom overlay's buttons and the empty states' explore button.
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void toggleFilters();
    Q_INVOKABLE void openLookvaultAll();
    // A guest's click on a tab that needs an account.
    Q_INVOKABLE void requestLogin();

signals:
    void stateChanged();
    void selectedLensIdChanged();
    void selectedLookvaultTabChanged();
    void realUserChanged();
    // For the QML grid: scroll so that this row of the shown list is centred.
    void scrollToRow(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void observeNotifications();
    void onLoginUpdate();
    void onProductFiltersUpdate(const std::any& object);
    void onNftFiltersUpdate(const std::any& object);
    void onSetFirstProductAsSelected(const std::any& object);
    void onLikeOrDislikeSelectedProduct(const std::any& object, bool like);
    void onLoadFinished();
    void onFilterLoadFinished();
    void onNextPageLoaded();
    void onDislikeTriggered();
    void loadFavorites();
    void onProductsCountChanged(int before);
    void setSelectedLensId(const QString& lensId);
    void updateFiltersPanel();
    const StoreProductModel* item(qint64 itemId) const;
    template <typename T> void set(T& field, T value) {
        if (field == value)
            return;
        field = value;
        emit stateChanged();
    }

    QPointer<ProductsVM> viewModel_;
    ShownProductsModel* shown_;
    TabType currentState_;
    LooksProtocol* productDelegate_;
    QQuickWidget* quick_ = nullptr;
    QPointer<ProductFiltersView> filtersView_;

    bool showProgress_ = false;
    bool showSkeletonView_ = true;
    bool showEmptyViewForNFTs_ = false;
    bool showEmptyViewForFavorites_ = false;
    bool showEmptyViewForFilters_ = false;
    bool allowsHitTesting_ = true;
    QString selectedLensId_;
    int selectedLookvaultTab_ = 1;
    bool didShowLookvaultTab_ = false;
    bool canAppendMoreProducts_ = false;
    bool realUser_ = false;
    // A next page on its way: a second sight of the last cell does not ask again.
    bool pageLoading_ = false;
    // Raised by each favourites load; a later step of an older one writes nothing.
    quint64 favoritesGeneration_ = 0;
    int shownCount_ = 0;
};

} // namespace velmora
