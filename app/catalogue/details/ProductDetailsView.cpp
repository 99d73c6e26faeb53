/*
 * Shows one product's details in QML, which reads this widget as "screen". The favourite mark is
 * kept here: it starts from the product on the first showing, and each press then flips it and
 * posts a notification for others to act on.
 */
#include "app/catalogue/details/ProductDetailsView.h"

#include "app/catalogue/CatalogueQuick.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/views/HtmlText.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QQuickWidget>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

ProductDetailsView::ProductDetailsView(StoreProductModel product, ProductDetailsDelegate* delegate,
                                       QWidget* parent)
    : QWidget(parent), product_(std::move(product)), delegate_(delegate) {
    setObjectName(QStringLiteral("productDetailsView"));
    setAccessibleName(tr("Look details"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    quick_ = cataloguequick::makeQuickWidget(this, this, QStringLiteral("ProductDetailsView.qml"));
    quick_->setObjectName(QStringLiteral("productDetailsViewQuick"));
    quick_->setAccessibleName(accessibleName());
    layout->addWidget(quick_);
}

ProductDetailsView::~ProductDetailsView() {
    // The QML goes first: its bindings read this panel.
    delete quick_;
}

void ProductDetailsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing copies the product's state. product_ is not updated by a press, so
    // copying again would undo the user's choice.
    if (!appeared_) {
        appeared_ = true;
        isFavorite_ = product_.product.isInCloset;
        emit isFavoriteChanged();
    }
}

// Without a real user the mark is hidden, whatever the product says.
bool ProductDetailsView::showsFavorite() const {
    return UserSessionManager::shared().realUser() && isFavorite_;
}

void ProductDetailsView::setAnimate(bool value) {
    if (animate_ == value)
        return;
    animate_ = value;
    emit animateChanged();
}

QStringList ProductDetailsView::galleryUrls() const {
    QStringList urls;
    for (const ProductImageModel& image : product_.product.images)
        urls.append(image.displayImageURL());
    return urls;
}

// The body is HTML; if it cannot be converted, the text is empty.
QString ProductDetailsView::aboutText() const {
    const auto fragment = htmlToAttributedString(product_.product.body);
    return fragment ? fragment->toPlainText().trimmed() : QString();
}

// A missing link and an empty one count the same.
bool ProductDetailsView::isCollectible() const {
    const auto& config = product_.product.config;
    return product_.product.isNFT && config && !config->nft_link.value_or(QString()).isEmpty();
}

void ProductDetailsView::closePanel() {
    if (!delegate_)
        return;
    // Queued so that the QML handler or method asking for this returns before the host removes the
    // panel.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (delegate_)
                delegate_->closeProductDetails();
        },
        Qt::QueuedConnection);
}

void ProductDetailsView::buttonAction() {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!UserSessionManager::shared().realUser()) {
        // The closing is only queued, so addLoginView is posted before the host is asked to remove
        // the panel.
        closePanel();
        center.post(contract::notification::addLoginView);
        return;
    }
    // The old value picks the notification: a product not yet marked posts likeSelectedProduct,
    // and only then does the mark turn on, without waiting for an answer.
    center.post(isFavorite_ ? contract::notification::dislikeSelectedProduct
                            : contract::notification::likeSelectedProduct,
                std::any(product_.id));
    isFavorite_ = !isFavorite_;
    emit isFavoriteChanged();
}

void ProductDetailsView::markerMoved(qreal lowerEdgeInPanel) {
    // The panel's scene starts where the panel sits in its window.
    if (!quick_)
        return; // still being built: no layout yet
    // With the panel 40 below the window's top, an edge at 50 gives 90 and the buttons show; at 60
    // it gives 100 and they do not.
    const qreal lowerEdgeInWindow = lowerEdgeInPanel + quick_->mapTo(window(), QPoint(0, 0)).y();
    const bool visible = lowerEdgeInWindow < 100;
    if (visible == buttonsAreVisible_)
        return;
    buttonsAreVisible_ = visible;
    if (!visible)
        setAnimate(false);
    emit buttonsAreVisibleChanged();
}

} // namespace velmora
