/*
 * Finds the controls in a Qt Quick view that the keyboard can stop at, and scrolls one into sight.
 * collect walks the item tree and keeps what presents itself as a control and can be reached,
 * treating a list specially. reveal then works from an item outwards through the scrolling areas
 * around it. Views whose root moves the focus by itself are recognised and asked through their own
 * functions instead.
 */
#include "app/core/views/QuickStops.h"

#include "app/core/views/KeyboardFocusRing.h"
#include "app/core/views/ListStepping.h"

#include <QAccessible>
#include <QQuickWidget>
#include <QQuickWindow>
#include <algorithm>

namespace velmora::keyboard {

namespace {

// The tab flag alone is enough; otherwise the accessible role decides, and an item without a
// valid, visible accessible interface is no control.
bool presentsAsControl(QQuickItem* item) {
    if (item->activeFocusOnTab())
        return true;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    if (!face || !face->isValid() || face->state().invisible)
        return false;
    switch (face->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ComboBox:
        return true;
    default:
        return false;
    }
}

// Where the item shows inside its view: cut by the view's edges and by clipping parents.
bool onScreen(QQuickItem* item, const QQuickWidget* view) {
    // Scene coordinates are compared with the view's size: an item 30 wide at x 290 in a view 300
    // wide keeps 10. An item left with less than one pixel either way does not count as showing.
    QRectF area = item->mapRectToScene(item->boundingRect()) & QRectF(0, 0, view->width(), view->height());
    for (QQuickItem* p = item->parentItem(); p && !area.isEmpty(); p = p->parentItem())
        if (p->clip() || p->inherits("QQuickFlickable"))
            area &= p->mapRectToScene(p->boundingRect());
    return area.width() >= 1 && area.height() >= 1;
}

QQuickItem* outermostFlickable(QQuickItem* item) {
    QQuickItem* found = nullptr;
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickFlickable"))
            found = p;
    return found;
}

// A control in a list or any other scrolling area is a stop wherever it lies in it, once the area itself
// shows. Elsewhere only what shows is a stop.
bool reachable(QQuickItem* item, const QQuickWidget* view) {
    // The outermost area is taken because inner ones can be scrolled too: only that one has to
    // show in the view for what lies inside it to be reachable.
    QQuickItem* flickable = outermostFlickable(item);
    if (!flickable)
        return onScreen(item, view);
    QRectF area = item->mapRectToScene(item->boundingRect());
    // Scrolling areas and the outermost one's content item do not cut here, since scrolling can
    // bring the item into them. Other clipping parents do, as no scrolling undoes their cut.
    for (QQuickItem* p = item->parentItem(); p && p != flickable && !area.isEmpty(); p = p->parentItem())
        if (p->clip() && !p->inherits("QQuickFlickable") &&
            p != flickable->property("contentItem").value<QQuickItem*>())
            area &= p->mapRectToScene(p->boundingRect());
    return area.width() >= 1 && area.height() >= 1 && onScreen(flickable, view);
}

} // namespace

bool insideWebView(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->inherits("QWebEngineView"))
            return true;
    return false;
}

QQuickWidget* quickView(QWidget* widget) {
    auto* view = qobject_cast<QQuickWidget*>(widget);
    return view && view->quickWindow() && !insideWebView(view) ? view : nullptr;
}

// An untyped QML parameter appears as QVariant in the meta-object, so these signatures match
// functions declared with one plain argument. Both must exist.
bool keepsOwnStops(const QQuickItem* root) {
    const QMetaObject* meta = root->metaObject();
    return meta->indexOfMethod("moveFocus(QVariant)") >= 0 &&
           meta->indexOfMethod("enterFocus(QVariant)") >= 0;
}

bool askOwnStops(QQuickWidget* view, const char* function, bool forward) {
    QQuickItem* root = view ? view->rootObject() : nullptr;
    // Stays false when there is no root or the call fails, which reads the same as having moved
    // past the end.
    QVariant moved = false;
    if (root)
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, moved), Q_ARG(QVariant, forward));
    return moved.toBool();
}

// Depth first, a control before those inside it. A hidden or nearly transparent item drops its
// whole subtree, while a disabled one is only left out itself and its children are still visited.
void collect(QQuickItem* item, QQuickWidget* view, QList<Stop>& into) {
    if (!item->isVisible() || item->opacity() <= 0.01 || isRing(item))
        return;
    if (item->isEnabled() && presentsAsControl(item) && reachable(item, view))
        into << Stop{view, item, false};
    QList<QQuickItem*> children = item->childItems();
    // A list or grid is one stop: its current entry's controls; the arrows go to the other entries. An
    // entry the list has not built yet stands as the list itself.
    QQuickItem* list = item->parentItem();
    // True when the item is the content item of a list or grid, whose children are the built
    // entries.
    if (list && list->inherits("QQuickItemView") &&
        list->property("contentItem").value<QQuickItem*>() == item) {
        if (countOf(list) == 0)
            return;
        QQuickItem* current = delegateAt(list, currentOf(list));
        if (!current) {
            if (list->isEnabled() && onScreen(list, view))
                into << Stop{view, list, false};
            return;
        }
        // Only the current entry is walked; everything else under the content item is passed over.
        children = {current};
    }
    for (QQuickItem* child : children)
        collect(child, view, into);
}

void reveal(QQuickItem* item) {
    // With bounds 0 to 100, an item from 90 to 130 gives 30 and ends at 100. One from 50 to 200 is
    // too long: 100 would put its start at -50, so 50 is used and it starts at 0.
    constexpr qreal ringRoom = 4;
    // How far to move so that [from, to] lies inside [low, high]; its start wins when it cannot.
    const auto shift = [](qreal from, qreal to, qreal low, qreal high) {
        qreal by = to > high ? to - high : 0;
        if (from - by < low)
            by = from - low;
        return by;
    };
    // Innermost area first. The item's rectangle is mapped afresh for each one, so an outer area
    // works with the position the inner scrolling has produced.
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        const auto number = [p](const char* name) { return p->property(name).toReal(); };
        const QRectF rect =
            item->mapRectToItem(p, item->boundingRect()).adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        // Stopped before the position is read, or a running flick would carry the content on past
        // the one set below.
        QMetaObject::invokeMethod(p, "cancelFlick");
        // With origin 0, margins 10 and 20, content 500 high and an area of 200, contentY may run
        // from -10 to 320. The max keeps the range valid for std::clamp when the content is
        // shorter than the area.
        const qreal minY = number("originY") - number("topMargin");
        const qreal maxY = std::max(minY, number("originY") + number("contentHeight") +
                                              number("bottomMargin") - p->height());
        // A property the area lacks reads as 0, so without coveredTop and coveredBottom its full
        // height counts as free.
        const qreal y = std::clamp(number("contentY") + shift(rect.top(), rect.bottom(), number("coveredTop"),
                                                              p->height() - number("coveredBottom")),
                                   minY, maxY);
        const qreal minX = number("originX") - number("leftMargin");
        const qreal maxX =
            std::max(minX, number("originX") + number("contentWidth") + number("rightMargin") - p->width());
        const qreal x =
            std::clamp(number("contentX") + shift(rect.left(), rect.right(), 0, p->width()), minX, maxX);
        if (y != number("contentY"))
            p->setProperty("contentY", y);
        if (x != number("contentX"))
            p->setProperty("contentX", x);
    }
}

} // namespace velmora::keyboard
