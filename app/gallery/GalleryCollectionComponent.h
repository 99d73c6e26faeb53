#pragma once

#include "app/gallery/GalleryCollectionItem.h"
#include "app/gallery/GalleryItemDelegate.h"
#include "app/gallery/GalleryVM.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <memory>

namespace velmora {

class GalleryCollectionComponent;

// The collection's data source and the items' delegate: counts and makes items from the view model's
// files, and turns the items' buttons into the view model's actions (export to Pictures, delete at once).
class GalleryCollectionCoordinator : public GalleryItemDelegate {
public:
    GalleryCollectionCoordinator(GalleryCollectionComponent* owner, GalleryVM* viewModel, int countCells);

    GalleryCollectionComponent* owner() const { return owner_; }
    GalleryVM* viewModel() const { return viewModel_; }
    int countCells() const { return countCells_; }
    void update(GalleryVM* viewModel, int countCells);

    int numberOfItems() const;
    double itemSide() const { return 434.0 / countCells_; }
    // The item for a position of the list, its picture loaded and this coordinator as its delegate.
    GalleryCollectionItem* item(int index, QWidget* parent);

    void previewItem(const QUrl& url) override;
    void downloadItem(const QUrl& url) override;
    void deleteItem(const QUrl& url) override;

private:
    GalleryCollectionComponent* owner_;
    QPointer<GalleryVM> viewModel_;
    int countCells_;
};

// A widget-based alternative to the QML grid on the same view model. Nothing in the application puts it
// in the grid's place; it answers the view model's changes by itself.
class GalleryCollectionComponent : public QScrollArea {
    Q_OBJECT
public:
    GalleryCollectionComponent(GalleryVM* viewModel, int countCells, QWidget* parent = nullptr);

    GalleryVM* viewModel() const { return viewModel_; }
    int countCells() const { return countCells_; }
    void setCountCells(int countCells);
    GalleryCollectionCoordinator& coordinator() const { return *coordinator_; }
    const QList<GalleryCollectionItem*>& items() const { return items_; }

    // Points the coordinator at the current view model and cell count and rebuilds every item.
    void updateView();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    QPointer<GalleryVM> viewModel_;
    int countCells_;
    std::unique_ptr<GalleryCollectionCoordinator> coordinator_;
    QWidget* content_;
    QList<GalleryCollectionItem*> items_;
};

} // namespace velmora
