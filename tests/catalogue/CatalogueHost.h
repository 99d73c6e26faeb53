#pragma once

#include "app/catalogue/details/ProductDetailsDelegate.h"
#include "app/catalogue/details/ProductDetailsView.h"
#include "app/catalogue/list/LooksProtocol.h"
#include "app/catalogue/list/ProductsView.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace velmora::test {

// A small window in place of the main window: the two catalogue screens in a stack (one shown at a time,
// as the side menu's tabs), and the details panel slid in over them on request.
class CatalogueHost : public QWidget, public LooksProtocol, public ProductDetailsDelegate {
public:
    CatalogueHost() {
        setObjectName("catalogueHost");
        setAccessibleName("Catalogue test window");
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xE8, 0xE5, 0xDF));
        setPalette(p);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 20, 0, 0);
        stack = new QStackedWidget(this);
        stack->setAccessibleName("Side menu");
        layout->addWidget(stack);
        resize(434, 820);
    }

    // Makes both screens; the stack shows the Lookvault screen first.
    void addScreens() {
        lookvault = new ProductsView(ProductsView::defaultViewModel(), TabType::explore, this);
        collectibles = new ProductsView(ProductsView::defaultViewModel(), TabType::nft, this);
        stack->addWidget(collectibles);
        stack->addWidget(lookvault);
        stack->setCurrentWidget(lookvault);
    }

    void showProductDetails(const StoreProductModel& product) override {
        ++detailsRequests;
        delete details;
        details = new ProductDetailsView(product, this, this);
        details->setGeometry(0, 20, width(), height() - 20);
        details->show();
        details->raise();
    }
    void closeProductDetails() override {
        if (details)
            details->deleteLater();
        details = nullptr;
    }

    QStackedWidget* stack = nullptr;
    QPointer<ProductsView> lookvault, collectibles;
    QPointer<ProductDetailsView> details;
    int detailsRequests = 0;
};

// The first item of that name in the visual tree below `from` (delegates of views included).
inline QQuickItem* findItem(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

inline QQuickItem* quickItem(QQuickWidget* quick, const QString& name) {
    return quick ? findItem(quick->rootObject(), name) : nullptr;
}

// A real click in the middle of a QML item, as a person would make it.
inline void clickItem(QQuickWidget* quick, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

inline QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    return QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + name;
}

} // namespace velmora::test
