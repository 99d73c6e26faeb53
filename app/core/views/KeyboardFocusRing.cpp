/*
 * Keeps one ring item for each Qt Quick view and moves it between controls by reparenting, so the
 * ring's parent also records which control it was last shown on. Controls with a ring of their own
 * are judged by their visualFocus instead.
 */
#include "app/core/views/KeyboardFocusRing.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWidget>
#include <algorithm>

namespace velmora::keyboard {

bool isRing(const QQuickItem* item) {
    return item->objectName() == QLatin1String("keyboardFocusRing");
}

bool drawsOwnRing(const QQuickItem* item) {
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](const QQuickItem* child) {
        return child->objectName() == QLatin1String("focusRing");
    });
}

bool KeyboardFocusRing::surrounds(QQuickWidget* view, const QQuickItem* item) const {
    if (drawsOwnRing(item))
        return item->property("visualFocus").toBool();
    const QPointer<QQuickItem> ring = rings_.value(view);
    return ring && ring->parentItem() == item;
}

void KeyboardFocusRing::showRing(QQuickWidget* view, QQuickItem* item) {
    QPointer<QQuickItem>& ring = rings_[view];
    // Null on the view's first use, and again once the ring was destroyed with the item it
    // surrounded.
    if (!ring) {
        QQmlComponent component(view->engine(), QUrl(QStringLiteral("qrc:/qml/KeyboardFocusRing.qml")));
        ring = qobject_cast<QQuickItem*>(component.create(view->rootContext()));
        if (!ring)
            return;
        QQmlEngine::setObjectOwnership(ring, QQmlEngine::CppOwnership);
        // Goes with the view, or with the item it surrounds, whichever goes first.
        QObject::connect(view, &QObject::destroyed, ring, &QObject::deleteLater);
    }
    // The visual parent places the ring; the QObject parent makes it go with the item.
    if (ring->parentItem() != item) {
        ring->setParentItem(item);
        ring->setParent(item);
    }
}

} // namespace velmora::keyboard
