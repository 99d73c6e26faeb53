/*
 * Turns taps in the filter panel into edits of the view model's selection and, on apply, posts the
 * whole selection as a notification. The open tab's index picks both the options shown and,
 * through openKey, the key whose list a tap edits, so tabs_, tabsKeys_ and the cases in options
 * must keep one order. Each edit copies the selection, changes the copy and hands it back through
 * setSelectedFilters, whose signal is relayed to the QML as selectionChanged.
 */
#include "app/catalogue/filters/ProductFiltersView.h"

#include "app/catalogue/CatalogueQuick.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QQuickWidget>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

namespace {
const QStringList sortOptions = {QStringLiteral("new arrivals"), QStringLiteral("oldest")};
}

ProductFiltersView::ProductFiltersView(ProductFiltersVM* viewModel, std::function<void(bool)> presentView,
                                       QWidget* parent)
    : QWidget(parent), viewModel_(viewModel),
      presentView_(std::move(presentView)), tabs_{tr("category").toUpper(), tr("designer").toUpper(),
                                                  tr("sort by").toUpper()},
      tabsKeys_{QStringLiteral("groups"), QStringLiteral("vendors"), QStringLiteral("sorting_by")} {
    setObjectName(QStringLiteral("productFiltersView"));
    setAccessibleName(tr("Filter & Sort"));
    // The panel takes ownership here, so the view model is deleted with it and must not be shared
    // with another panel.
    viewModel_->setParent(this);
    connect(viewModel_, &ProductFiltersVM::serverFiltersChanged, this, &ProductFiltersView::optionsChanged);
    connect(viewModel_, &ProductFiltersVM::selectedFiltersChanged, this,
            &ProductFiltersView::selectionChanged);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made last, once the view model, tabs and connections are in place, because the QML's
    // bindings read this panel.
    quick_ = cataloguequick::makeQuickWidget(this, this, QStringLiteral("ProductFiltersView.qml"));
    quick_->setObjectName(QStringLiteral("productFiltersViewQuick"));
    quick_->setAccessibleName(accessibleName());
    layout->addWidget(quick_);
}

ProductFiltersView::~ProductFiltersView() {
    // The QML goes first: its bindings read this panel.
    delete quick_;
}

void ProductFiltersView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a minimised window being restored,
    // and do not repeat the request.
    if (!event->spontaneous())
        viewModel_->fetchFilters();
}

bool ProductFiltersView::realUser() const {
    return UserSessionManager::shared().realUser();
}

void ProductFiltersView::setCurrentSelected(int index) {
    if (currentSelected_ == index)
        return;
    currentSelected_ = index;
    emit currentSelectedChanged();
    // Options and marks depend on the open tab, so the QML must read them again although the view
    // model has not changed.
    emit optionsChanged();
    emit selectionChanged();
}

// An index outside the tabs gives an empty key, which the tap handlers treat as nothing to edit.
QString ProductFiltersView::openKey() const {
    return currentSelected_ >= 0 && currentSelected_ < tabsKeys_.size() ? tabsKeys_[currentSelected_]
                                                                        : QString();
}

QStringList ProductFiltersView::options() const {
    switch (currentSelected_) {
    case 0:
        return viewModel_->groupNames();
    case 1:
        return viewModel_->vendorNames();
    case 2:
        return sortOptions;
    default:
        return {};
    }
}

// Lists are joined in QMap's sorted key order, not tab order: groups [Hats], vendors [Ada] and
// sorting_by [oldest] come out as Hats, oldest, Ada.
QStringList ProductFiltersView::allSelectedValues() const {
    QStringList all;
    for (const QStringList& values : viewModel_->selectedFilters())
        all += values;
    return all;
}

bool ProductFiltersView::isMarked(const QString& value) const {
    const auto& selected = viewModel_->selectedFilters();
    const QString key = openKey();
    if (key.isEmpty() || !selected.contains(key))
        return false;
    // Case is ignored, so a stored "Hats" also marks the option "HATS".
    const QString upper = value.toUpper();
    for (const QString& v : selected.value(key))
        if (v.toUpper() == upper)
            return true;
    return false;
}

void ProductFiltersView::tapOption(const QString& value) {
    if (currentSelected_ == 0 || currentSelected_ == 1)
        toggleChip(value);
    else if (currentSelected_ == 2)
        selectSortOption(value);
}

void ProductFiltersView::toggleChip(const QString& value) {
    auto selected = viewModel_->selectedFilters();
    const QString key = openKey();
    if (key.isEmpty() || !selected.contains(key))
        return;
    // Picks keep their order: tapping B on [A] gives [A, B], and tapping A then leaves [B].
    QStringList& list = selected[key];
    if (list.contains(value))
        list.removeAll(value);
    else
        list.append(value);
    viewModel_->setSelectedFilters(selected);
}

void ProductFiltersView::selectSortOption(const QString& value) {
    auto selected = viewModel_->selectedFilters();
    const QString key = openKey();
    if (key.isEmpty())
        return;
    // The sort order is a single choice, so the new value replaces the list; a key not yet there
    // is created.
    selected[key] = QStringList{value};
    viewModel_->setSelectedFilters(selected);
}

void ProductFiltersView::removeSelectedValue(const QString& value) {
    auto selected = viewModel_->selectedFilters();
    for (const QString& key : tabsKeys_) {
        if (selected.contains(key))
            selected[key].removeAll(value);
    }
    viewModel_->setSelectedFilters(selected);
    const QString key = openKey();
    const QString openList = selected.contains(key)
                                 ? QStringLiteral("[%1]").arg(selected.value(key).join(QStringLiteral(", ")))
                                 : QStringLiteral("nil");
    Log::error("ProductFiltersView", QStringLiteral("bottomFiltersCollection(filtersArray:)"),
               {QStringLiteral("⛽️ changed filters: %1 %2 [%3]")
                    .arg(value, openList, allSelectedValues().join(QStringLiteral(", ")))});
}

void ProductFiltersView::clearAllFilters() {
    auto selected = viewModel_->selectedFilters();
    // The lists are emptied but the keys stay, since toggleChip ignores a key that is absent.
    for (auto it = selected.begin(); it != selected.end(); ++it)
        it.value().clear();
    viewModel_->setSelectedFilters(selected);
}

void ProductFiltersView::applyFilters() {
    // Posted before closing, because closing may delete the panel and with it the view model read
    // here.
    platform::NotificationCenter::defaultCenter().post(contract::notification::productFiltersUpdate,
                                                       viewModel_->selectedFilters());
    closePanel();
}

void ProductFiltersView::closePanel() {
    if (presentView_)
        presentView_(false);
}

void ProductFiltersView::requestLogin() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::addLoginView);
}

} // namespace velmora
