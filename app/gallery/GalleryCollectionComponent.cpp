/*
 * Shows the view model's files as a vertically scrolling grid of square widgets. A changed file
 * list leads to updateView(), which refreshes the coordinator, deletes the items and makes new
 * ones before layoutItems() places them; a resize runs only the placing. Button presses travel the
 * other way, from an item through the coordinator to the view model.
 */
#include "app/gallery/GalleryCollectionComponent.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <cmath>

namespace velmora {

GalleryCollectionCoordinator::GalleryCollectionCoordinator(GalleryCollectionComponent* owner,
                                                           GalleryVM* viewModel, int countCells)
    : owner_(owner), viewModel_(viewModel), countCells_(countCells) {}

void GalleryCollectionCoordinator::update(GalleryVM* viewModel, int countCells) {
    viewModel_ = viewModel;
    countCells_ = countCells;
}

int GalleryCollectionCoordinator::numberOfItems() const {
    // The pointer turns null when the view model is destroyed; the count is then 0 and
    // updateView() asks for no items.
    return viewModel_ ? int(viewModel_->filesUrls().size()) : 0;
}

// Needs a live view model and an index below numberOfItems(), which the loop in updateView()
// ensures.
GalleryCollectionItem* GalleryCollectionCoordinator::item(int index, QWidget* parent) {
    auto* item = new GalleryCollectionItem(parent);
    const int side = int(std::floor(itemSide()));
    // The size must be set before loadPicture(), which falls back on it while the item has no base
    // geometry. With 4 cells, 434 / 4 = 108.5 gives 108.
    item->resize(side, side);
    item->setFileURL(viewModel_->filesUrls().at(index));
    item->loadPicture();
    item->setDelegate(this);
    return item;
}

void GalleryCollectionCoordinator::previewItem(const QUrl& url) {
    if (!viewModel_)
        return;
    // The url goes in first, so that whatever reacts to the preview flag finds it in place.
    viewModel_->setCurrentUrl(url);
    viewModel_->setShowPreview(true);
}

void GalleryCollectionCoordinator::downloadItem(const QUrl& url) {
    if (viewModel_)
        viewModel_->savePhotoToLibrary(url);
}

void GalleryCollectionCoordinator::deleteItem(const QUrl& url) {
    if (viewModel_)
        viewModel_->deleteFile(url);
}

GalleryCollectionComponent::GalleryCollectionComponent(GalleryVM* viewModel, int countCells, QWidget* parent)
    : QScrollArea(parent), viewModel_(viewModel), countCells_(countCells),
      coordinator_(std::make_unique<GalleryCollectionCoordinator>(this, viewModel, countCells)),
      content_(new QWidget) {
    setObjectName(QStringLiteral("galleryCollection"));
    setAccessibleName(tr("Gallery"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutItems() sizes the content by hand, so the scroll area must leave its size alone.
    setWidgetResizable(false);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(content_);
    connect(viewModel_, &GalleryVM::filesUrlsChanged, this, &GalleryCollectionComponent::updateView);
    updateView();
}

void GalleryCollectionComponent::setCountCells(int countCells) {
    // itemSide() divides by this count, so zero and negative values become 1.
    countCells_ = std::max(1, countCells);
    updateView();
}

void GalleryCollectionComponent::updateView() {
    coordinator_->update(viewModel_, countCells_);
    qDeleteAll(items_);
    items_.clear();
    for (int i = 0; i < coordinator_->numberOfItems(); ++i) {
        GalleryCollectionItem* item = coordinator_->item(i, content_);
        // A child added to a parent that is already visible stays hidden until it is shown.
        item->show();
        items_.append(item);
    }
    layoutItems();
}

void GalleryCollectionComponent::layoutItems() {
    // A vertical flow of squares, no spacing: as many per row as the width holds, at least one.
    const double side = coordinator_->itemSide();
    const int width = viewport()->width();
    // The small addition keeps an exact fit from losing a column to floating-point error: 434 wide
    // with 3 cells stays at 3. The next line rounds up, so 5 items at 4 per row take (5 + 3) / 4 =
    // 2 rows.
    const int perRow = std::max(1, int(std::floor((width + 0.001) / side)));
    const int rows = (int(items_.size()) + perRow - 1) / perRow;
    content_->resize(width, int(std::ceil(rows * side)));
    for (int i = 0; i < items_.size(); ++i) {
        const int row = i / perRow, column = i % perRow;
        // Positions are rounded from the exact side, so errors do not add up along a row: a side
        // of 108.5 puts the columns at 0, 109, 217 and 326, each 108 wide.
        const QRect rect(int(std::round(column * side)), int(std::round(row * side)), int(std::floor(side)),
                         int(std::floor(side)));
        items_.at(i)->setBaseGeometry(rect);
    }
}

void GalleryCollectionComponent::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutItems();
}

} // namespace velmora
