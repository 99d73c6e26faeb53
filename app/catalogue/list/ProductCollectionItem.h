#pragma once

#include "app/shared/SnapLensWebObject.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velmora {

// Receives the clicks of a lens item.
class ProductItemDelegate {
public:
    virtual ~ProductItemDelegate() = default;
    virtual void applyLens(const QString& id, const QString& name) = 0;
    virtual void showLensDetails(const SnapLensWebObject& lens) = 0;
};

// One lens as a collection item: picture, name, an apply and a details button, slightly enlarged while
// the pointer is over it. Nothing in the application makes one yet; the catalogue screens use their grid.
//
// How to host: `auto* item = new ProductCollectionItem(parent); item->lensObject = lens;
// item->delegate = delegate;` then set the picture and the name through its outlets.
class ProductCollectionItem : public QWidget {
    Q_OBJECT
public:
    explicit ProductCollectionItem(QWidget* parent = nullptr);

    // Outlets.
    QLabel* productImageView = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* showInfoButton = nullptr;
    QLabel* nameLabel = nullptr;

    std::optional<SnapLensWebObject> lensObject;
    std::shared_ptr<ProductItemDelegate> delegate; // held, as the item's owner may not keep it

    void applyLens();
    void showLensDetails();
    // The enlargement now shown (1 at rest, 1.04 under the pointer).
    qreal scale() const { return scale_; }
    QWidget* contentView() const { return contentView_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scaleTo(qreal from, qreal to);
    void applyScale();

    QWidget* contentView_;
    QVariantAnimation* scaleAnimation_;
    qreal scale_ = 1.0;
};

} // namespace velmora
