/*
 * Shows one file as a picture with three buttons that appear on hover. The owner sets the url, has
 * the picture loaded, and supplies the delegate and the base geometry. Entering and leaving
 * animate the widget's geometry relative to that base, and the resize events this causes refit the
 * picture and the buttons. A click hands the file's url to the delegate, which does the actual
 * work.
 */
#include "app/gallery/GalleryCollectionItem.h"

#include "app/core/views/AspectFillResized.h"
#include "app/gallery/GalleryImageProvider.h"
#include "app/gallery/GalleryType.h"

#include <QIcon>
#include <QPixmap>
#include <QPropertyAnimation>

namespace velmora {

namespace {

QPushButton* makeButton(QWidget* parent, const QString& image, const QString& name,
                        const QString& objectName) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setIcon(QIcon(QStringLiteral(":/app/images/%1.svg").arg(image)));
    button->setIconSize(QSize(24, 24));
    // placeButtons() relies on this width when it lines the buttons up.
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

} // namespace

GalleryCollectionItem::GalleryCollectionItem(QWidget* parent)
    : QWidget(parent), productImageView_(new QLabel(this)),
      previewButton_(makeButton(this, QStringLiteral("galleryPreview"), tr("Open in viewer"),
                                QStringLiteral("collectionPreviewButton"))),
      downloadButton_(makeButton(this, QStringLiteral("galleryDownload"), tr("Add to Pictures"),
                                 QStringLiteral("collectionDownloadButton"))),
      deleteButton_(makeButton(this, QStringLiteral("galleryDelete"), tr("Delete"),
                               QStringLiteral("collectionDeleteButton"))),
      scale_(new QPropertyAnimation(this, "geometry", this)) {
    setObjectName(QLatin1String(identifier));
    setAttribute(Qt::WA_Hover);
    productImageView_->setObjectName(QStringLiteral("productImageView"));
    // The label stretches its pixmap to its own size, so the hover growth needs no new decoding.
    productImageView_->setScaledContents(true);
    connect(previewButton_, &QPushButton::clicked, this, &GalleryCollectionItem::previewImage);
    connect(downloadButton_, &QPushButton::clicked, this, &GalleryCollectionItem::downloadImage);
    connect(deleteButton_, &QPushButton::clicked, this, &GalleryCollectionItem::deleteImage);
    previewButton_->hide();
    downloadButton_->hide();
    deleteButton_->hide();
    scale_->setDuration(200);
}

// Changes the address and the accessible names only; the old picture stays until loadPicture() is
// called.
void GalleryCollectionItem::setFileURL(const std::optional<QUrl>& url) {
    fileURL_ = url;
    setAccessibleName(url ? url->fileName() : QString());
    productImageView_->setAccessibleName(accessibleName());
}

void GalleryCollectionItem::setBaseGeometry(const QRect& rect) {
    base_ = rect;
    // A hover animation still running would overwrite the new geometry at its next step.
    scale_->stop();
    setGeometry(rect);
}

void GalleryCollectionItem::loadPicture() {
    // The base is invalid until the owner has laid the item out; until then the widget's own size
    // counts.
    const QSize side = base_.isValid() ? base_.size() : size();
    // This placeholder remains when there is no file, when the file is neither photo nor video,
    // and when decoding fails.
    productImageView_->setPixmap(QIcon(QStringLiteral(":/app/images/profilePlaceholder.svg")).pixmap(side));
    if (!fileURL_)
        return;
    QUrl source;
    switch (galleryType(*fileURL_)) {
    case GalleryType::Photo:
        source = *fileURL_;
        break;
    case GalleryType::Video:
        source = galleryPreviewUrl(*fileURL_);
        break;
    case GalleryType::Other:
        return;
    }
    const QImage image = GalleryImageProvider::decode(source.toLocalFile());
    if (image.isNull())
        return;
    productImageView_->setPixmap(QPixmap::fromImage(aspectFillResized(image, QSizeF(side))));
}

// Does nothing without a file or a delegate, as do the two methods below. The delegate is a plain
// pointer that the item does not own, so it has to outlive its use here.
void GalleryCollectionItem::previewImage() {
    if (fileURL_ && delegate_)
        delegate_->previewItem(*fileURL_);
}

void GalleryCollectionItem::downloadImage() {
    if (fileURL_ && delegate_)
        delegate_->downloadItem(*fileURL_);
}

void GalleryCollectionItem::deleteImage() {
    if (fileURL_ && delegate_)
        delegate_->deleteItem(*fileURL_);
}

void GalleryCollectionItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    previewButton_->show();
    downloadButton_->show();
    deleteButton_->show();
    // The grown item reaches over its neighbours; without this, siblings higher in the stacking
    // order would cover its edges.
    raise();
    scaleTo(hoverScale);
}

void GalleryCollectionItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    previewButton_->hide();
    downloadButton_->hide();
    deleteButton_->hide();
    scaleTo(1.0);
}

void GalleryCollectionItem::scaleTo(double scale) {
    // Before the first layout there is no base to scale from.
    if (!base_.isValid())
        return;
    // Grows about the centre, so the item does not move; a leave during the grow turns it back from there.
    const QSizeF size = QSizeF(base_.size()) * scale;
    const QPointF centre = QRectF(base_).center();
    // A base of 100 by 100 at 0, 0 becomes 104 by 104 at -2, -2. The target comes from the base
    // and not from the current geometry, so repeated hovering does not add up.
    const QRect target = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size).toRect();
    scale_->stop();
    scale_->setStartValue(geometry());
    scale_->setEndValue(target);
    scale_->start();
}

// Also runs during the hover animation as the size changes, which keeps the picture and the
// buttons in step with the item.
void GalleryCollectionItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    productImageView_->setGeometry(rect());
    placeButtons();
}

void GalleryCollectionItem::placeButtons() {
    // Works from the right edge inwards, so the buttons read preview, download, delete from left
    // to right. At a width of 144 they land at x = 40, 73 and 106.
    int x = width() - 10;
    for (QPushButton* b : {deleteButton_, downloadButton_, previewButton_}) {
        x -= b->width();
        b->move(x, 10);
        x -= 5;
    }
}

} // namespace velmora
