#pragma once

#include "app/catalogue/details/ProductDetailsDelegate.h"
#include "app/shared/StoreProductModel.h"

#include <QStringList>
#include <QWidget>

class QQuickWidget;

namespace velmora {

// The side panel that shows one look in full: picture, title, designer, favourite button, gallery,
// description and badges. A favourite tap is announced to the catalogue ("likeSelectedProductNotification"
// or "dislikeSelectedProductNotification" with the store item's id); a guest's tap closes the panel and
// asks for the sign-in panel ("addLoginViewtNotification").
//
// How to host: `new ProductDetailsView(product, controller, parent)` for each request of
// LooksProtocol::showProductDetails, where `controller` implements ProductDetailsDelegate and removes the
// panel in closeProductDetails(); 434 points wide at the window's right edge.
class ProductDetailsView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(bool showsFavorite READ showsFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(bool buttonsAreVisible READ buttonsAreVisible NOTIFY buttonsAreVisibleChanged)
    Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY animateChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString vendor READ vendor CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(QStringList galleryUrls READ galleryUrls CONSTANT)
    Q_PROPERTY(QString aboutText READ aboutText CONSTANT)
    Q_PROPERTY(bool isCollectible READ isCollectible CONSTANT)
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
public:
    ProductDetailsView(StoreProductModel product, ProductDetailsDelegate* delegate,
                       QWidget* parent = nullptr);
    ~ProductDetailsView() override;

    const StoreProductModel& product() const { return product_; }
    QQuickWidget* quickWidget() const { return quick_; }
    bool isFavorite() const { return isFavorite_; }
    // The favourite buttons show the liked state only to a signed-in user.
    bool showsFavorite() const;
    bool buttonsAreVisible() const { return buttonsAreVisible_; }
    bool animate() const { return animate_; }
    void setAnimate(bool value);
    QString title() const { return product_.product.title; }
    QString vendor() const { return product_.product.vendor; }
    QString imageUrl() const { return product_.product.image.displayImageURL(); }
    QStringList galleryUrls() const;
    // The description's plain characters; empty when the HTML gives nothing.
    QString aboutText() const;
    bool isCollectible() const;
    bool isNew() const { return !product_.product.isViewed.value_or(false); }

    // The close button. The host is told once control is back in the event loop, so that it may delete
    // the panel at once.
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void buttonAction();
    // The marker under the favourite button moved: its lower edge, from the panel's top. The floating
    // favourite button shows while that edge is less than 100 points below the window's top.
    Q_INVOKABLE void markerMoved(qreal lowerEdgeInPanel);

signals:
    void isFavoriteChanged();
    void buttonsAreVisibleChanged();
    void animateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    StoreProductModel product_;
    ProductDetailsDelegate* delegate_;
    QQuickWidget* quick_ = nullptr;
    bool isFavorite_ = false;
    bool buttonsAreVisible_ = false;
    bool animate_ = false;
    bool appeared_ = false;
};

} // namespace velmora
