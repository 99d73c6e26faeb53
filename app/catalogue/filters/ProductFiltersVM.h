#pragma once

#include "app/catalogue/filters/ServerFiltersModel.h"
#include "app/catalogue/service/ProductsServiceProtocol.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace velmora {

// The filter panel's view model: the choices the server offers and the selection being edited, keyed by
// "groups", "vendors" and "sorting_by". Lives on the main thread.
class ProductFiltersVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasServerFilters READ hasServerFilters NOTIFY serverFiltersChanged)
    Q_PROPERTY(QStringList groupNames READ groupNames NOTIFY serverFiltersChanged)
    Q_PROPERTY(QStringList vendorNames READ vendorNames NOTIFY serverFiltersChanged)
    Q_PROPERTY(QVariantMap selectedFilters READ selectedFiltersMap WRITE setSelectedFiltersMap NOTIFY
                   selectedFiltersChanged)
public:
    using Filters = QMap<QString, QStringList>;

    ProductFiltersVM(std::shared_ptr<ProductsServiceProtocol> productsService,
                     std::optional<Filters> selectedFilters = std::nullopt, QObject* parent = nullptr);

    const std::optional<ServerFiltersModel>& serverFilters() const { return serverFilters_; }
    bool hasServerFilters() const { return serverFilters_.has_value(); }
    QStringList groupNames() const;
    QStringList vendorNames() const;

    const Filters& selectedFilters() const { return selectedFilters_; }
    void setSelectedFilters(const Filters& filters);
    QVariantMap selectedFiltersMap() const;
    void setSelectedFiltersMap(const QVariantMap& filters);
    // Replaces the list under one key, e.g. the picked category names in the order they were picked.
    Q_INVOKABLE void setSelection(const QString& key, const QStringList& values);

    // Asks the server for the choices each time the panel is shown; the answer also goes to the cache,
    // where the request builder and the local filter look group names up.
    Q_INVOKABLE void fetchFilters();

signals:
    void serverFiltersChanged();
    void selectedFiltersChanged();

private:
    std::optional<ServerFiltersModel> serverFilters_;
    Filters selectedFilters_;
    std::shared_ptr<ProductsServiceProtocol> productsService;
};

} // namespace velmora
