#pragma once

#include "app/catalogue/filters/ProductFiltersVM.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QQuickWidget;

namespace velmora {

// The "Filter & Sort" panel: three tabs (category, designer, sort order), the options of the open tab,
// the values picked so far and the apply button. Edits stay in its view model until applied, when the
// whole selection goes out as "profuctFiltersUpdate".
//
// How to host: the catalogue screen makes it over itself while its view model's `showFilters` holds:
// `new ProductFiltersView(new ProductFiltersVM(service, applied), setShowFilters, screen)`. The panel
// owns the view model; `presentView(false)` closes it.
class ProductFiltersView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(velmora::ProductFiltersVM* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(
        int currentSelected READ currentSelected WRITE setCurrentSelected NOTIFY currentSelectedChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QStringList options READ options NOTIFY optionsChanged)
    Q_PROPERTY(QStringList allSelectedValues READ allSelectedValues NOTIFY selectionChanged)
    Q_PROPERTY(bool realUser READ realUser CONSTANT)
public:
    ProductFiltersView(ProductFiltersVM* viewModel, std::function<void(bool)> presentView,
                       QWidget* parent = nullptr);
    ~ProductFiltersView() override;

    ProductFiltersVM* viewModel() const { return viewModel_; }
    QQuickWidget* quickWidget() const { return quick_; }
    int currentSelected() const { return currentSelected_; }
    void setCurrentSelected(int index);
    QStringList tabs() const { return tabs_; }
    QStringList tabsKeys() const { return tabsKeys_; }
    // The open tab's options, in the server's order (the sort tab's are fixed).
    QStringList options() const;
    QStringList allSelectedValues() const;
    bool realUser() const;

    Q_INVOKABLE bool isMarked(const QString& value) const;
    // A tap on an option row of the open tab.
    Q_INVOKABLE void tapOption(const QString& value);
    Q_INVOKABLE void toggleChip(const QString& value);
    Q_INVOKABLE void selectSortOption(const QString& value);
    Q_INVOKABLE void removeSelectedValue(const QString& value);
    Q_INVOKABLE void clearAllFilters();
    Q_INVOKABLE void applyFilters();
    // The close button: the panel goes away, the edits with it.
    Q_INVOKABLE void closePanel();
    // A guest's tap on a tab that needs an account.
    Q_INVOKABLE void requestLogin();

signals:
    void currentSelectedChanged();
    void optionsChanged();
    void selectionChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString openKey() const;

    ProductFiltersVM* viewModel_;
    std::function<void(bool)> presentView_;
    QQuickWidget* quick_ = nullptr;
    int currentSelected_ = 0;
    const QStringList tabs_;
    const QStringList tabsKeys_;
};

} // namespace velmora
