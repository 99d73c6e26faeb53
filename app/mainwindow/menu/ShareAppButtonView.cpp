#include "app/mainwindow/menu/ShareAppButtonView.h"

#include "app/catalogue/CatalogueQuick.h"
#include "app/core/rest/AmplitudeAgent.h"

#include <QQuickWidget>
#include <QVBoxLayout>

namespace velmora {

ShareAppButtonView::ShareAppButtonView(bool wasClicked, std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), wasClicked_(wasClicked), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("shareAppButtonView"));
    setAccessibleName(QStringLiteral("Share"));
    quick_ = cataloguequick::makeQuickWidget(this, this, QStringLiteral("ShareAppButtonView.qml"));
    quick_->setObjectName(QStringLiteral("shareAppButtonQuick"));
    // Drawn in its place among the window's views, so the panels, sheets and notices laid over the camera
    // area cover it (stacked on top, it would be drawn over them all). Its see-through corners still show
    // the page below: a texture view with a translucent background is blended.
    quick_->setAttribute(Qt::WA_AlwaysStackOnTop, false);
    quick_->setAccessibleName(QStringLiteral("Share"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(quick_);
    // 310 x 32 with 15 points either side.
    setFixedSize(340, 32);
}

ShareAppButtonView::~ShareAppButtonView() {
    delete quick_;
}

void ShareAppButtonView::buttonTapped() {
    // The confirmation takes no clicks.
    if (wasClicked_)
        return;
    if (onClick_)
        onClick_();
    toggle();
    QTimer::singleShot(3000, this, &ShareAppButtonView::toggle);
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_sharebuttonpressed"), std::nullopt,
                                        std::nullopt, true);
}

void ShareAppButtonView::toggle() {
    wasClicked_ = !wasClicked_;
    emit wasClickedChanged();
}

} // namespace velmora
