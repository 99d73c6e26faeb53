/*
 * Builds a lens card whose contents sit in one inner widget, so that the whole card can be
 * enlarged on hover by changing that widget's geometry. Pointer enter and leave start
 * scaleAnimation_, each step stores its value in scale_, and applyScale turns it into a geometry.
 * The buttons pass clicks on to the delegate with the data of lensObject; both are set from
 * outside after construction.
 */
#include "app/catalogue/list/ProductCollectionItem.h"

#include "app/core/views/AppFonts.h"
#include "app/core/views/NamedColors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

ProductCollectionItem::ProductCollectionItem(QWidget* parent)
    : QWidget(parent), contentView_(new QWidget(this)), scaleAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("productCollectionItem"));
    setAccessibleName(tr("Lens"));
    // Without tracking, Qt sends move events only while a button is held. The inner widget covers
    // the item, so it needs tracking as well.
    setMouseTracking(true);
    contentView_->setMouseTracking(true);

    productImageView = new QLabel(contentView_);
    productImageView->setObjectName(QStringLiteral("productImageView"));
    productImageView->setAccessibleName(tr("Lens picture"));
    productImageView->setAlignment(Qt::AlignCenter);
    productImageView->setScaledContents(false); // the picture keeps its proportions
    nameLabel = new QLabel(contentView_);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setAccessibleName(tr("Lens name"));
    nameLabel->setFont(appfonts::font(QStringLiteral("Teodor-Light"), 18));
    applyButton = new QPushButton(tr("Apply"), contentView_);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    showInfoButton = new QPushButton(QStringLiteral("i"), contentView_);
    showInfoButton->setObjectName(QStringLiteral("showInfoButton"));
    showInfoButton->setAccessibleName(tr("Lens details"));
    // With the 12 pixel radius set below, a 24 by 24 button comes out as a circle.
    showInfoButton->setFixedSize(24, 24);
    showInfoButton->setStyleSheet(QStringLiteral("border-radius: 12px; background-color: %1;")
                                      .arg(namedColor(QStringLiteral("GreyscaleWhite")).name()));

    auto* layout = new QVBoxLayout(contentView_);
    layout->addWidget(productImageView, 1);
    layout->addWidget(nameLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(applyButton);
    buttons->addWidget(showInfoButton);
    layout->addLayout(buttons);

    connect(applyButton, &QPushButton::clicked, this, &ProductCollectionItem::applyLens);
    connect(showInfoButton, &QPushButton::clicked, this, &ProductCollectionItem::showLensDetails);
    scaleAnimation_->setDuration(200);
    connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The value is stored, not just applied, so that a resize can place the contents again at
        // the current enlargement.
        scale_ = v.toReal();
        applyScale();
    });
}

void ProductCollectionItem::applyLens() {
    // Until both the lens and the delegate are set, a click does nothing.
    if (lensObject && delegate)
        delegate->applyLens(lensObject->id, lensObject->name);
}

void ProductCollectionItem::showLensDetails() {
    if (lensObject && delegate)
        delegate->showLensDetails(*lensObject);
}

void ProductCollectionItem::scaleTo(qreal from, qreal to) {
    // A running animation is replaced: the new one starts from its own start value.
    scaleAnimation_->stop();
    scaleAnimation_->setStartValue(from);
    scaleAnimation_->setEndValue(to);
    scaleAnimation_->start();
}

void ProductCollectionItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    scaleTo(1.0, 1.04);
}

void ProductCollectionItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    scaleTo(1.04, 1.0);
}

void ProductCollectionItem::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    setCursor(Qt::PointingHandCursor);
}

void ProductCollectionItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // contentView_ is in no layout of the item, so without this call it would keep its old size.
    applyScale();
}

void ProductCollectionItem::applyScale() {
    // Grows about the centre, so the item stays in place.
    const QSizeF size = QSizeF(this->size()) * scale_;
    // For an item of 200 by 300 at 1.04 the size is 208 by 312, and the corner moves from (0, 0)
    // to (-4, -6).
    const QPointF topLeft = QRectF(rect()).center() - QPointF(size.width() / 2, size.height() / 2);
    contentView_->setGeometry(QRectF(topLeft, size).toRect());
}

} // namespace velmora
