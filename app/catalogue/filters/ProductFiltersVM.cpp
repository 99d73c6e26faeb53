/*
 * Holds the two halves of the filter panel's state, the choices fetched from the server and the
 * lists being picked, and signals when either changes. fetchFilters asks the service and, when a
 * good answer arrives, fills serverFilters_, from which groupNames and vendorNames read; until
 * then both are empty. The selection's setters update selectedFilters_ before they signal, so a
 * listener reads the new lists.
 */
#include "app/catalogue/filters/ProductFiltersVM.h"

#include "app/catalogue/service/CatalogueStorage.h"
#include "platform/foundation/Log.h"

#include <QPointer>

namespace velmora {

// The three keys start with empty lists because ProductFiltersView::toggleChip edits only a key
// that is present.
ProductFiltersVM::ProductFiltersVM(std::shared_ptr<ProductsServiceProtocol> productsService,
                                   std::optional<Filters> selectedFilters, QObject* parent)
    : QObject(parent), selectedFilters_{{QStringLiteral("groups"), {}},
                                        {QStringLiteral("vendors"), {}},
                                        {QStringLiteral("sorting_by"), {}}},
      productsService(std::move(productsService)) {
    // A given selection is taken whole, with the keys it has.
    if (selectedFilters)
        setSelectedFilters(*selectedFilters);
}

QStringList ProductFiltersVM::groupNames() const {
    QStringList names;
    if (serverFilters_) {
        for (const auto& g : serverFilters_->groups)
            names.append(g.name);
    }
    return names;
}

QStringList ProductFiltersVM::vendorNames() const {
    return serverFilters_ ? serverFilters_->vendor : QStringList();
}

void ProductFiltersVM::setSelectedFilters(const Filters& filters) {
    selectedFilters_ = filters;
    emit selectedFiltersChanged();
}

QVariantMap ProductFiltersVM::selectedFiltersMap() const {
    QVariantMap map;
    for (auto it = selectedFilters_.begin(); it != selectedFilters_.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void ProductFiltersVM::setSelectedFiltersMap(const QVariantMap& filters) {
    Filters f;
    for (auto it = filters.begin(); it != filters.end(); ++it)
        f.insert(it.key(), it.value().toStringList());
    setSelectedFilters(f);
}

void ProductFiltersVM::setSelection(const QString& key, const QStringList& values) {
    selectedFilters_.insert(key, values);
    emit selectedFiltersChanged();
}

void ProductFiltersVM::fetchFilters() {
    // The view model may be gone when the answer arrives; the guarded pointer is null then instead
    // of dangling.
    QPointer<ProductFiltersVM> self(this);
    productsService->fetchFilters([self](Result<ServerFiltersModel> result) {
        if (!result) {
            // Choices and cache stay as they were.
            Log::error("ProductFiltersVM", QStringLiteral("fetchFilters()"), {result.error().description()});
            return;
        }
        if (self) {
            self->serverFilters_ = result.value();
            emit self->serverFiltersChanged();
        }
        // Outside the check on self, so an answer that outlives the view model still reaches the
        // cache.
        CatalogueStorage::saveServerFilters(result.value());
    });
}

} // namespace velmora
