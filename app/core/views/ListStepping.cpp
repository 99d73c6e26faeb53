/*
 * Finds the list entry a control lies in, works out from the key which entry comes next, has the
 * list build that entry if needed, and hands the matching control there to the caller's focusStop.
 * The lists are reached through their properties and invokable methods by name. Nothing is stored
 * here: each step starts from the item passed in.
 */
#include "app/core/views/ListStepping.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <algorithm>

namespace velmora::keyboard {

namespace {

int indexOfDelegate(QQuickItem* list, QQuickItem* delegate) {
    int index = -1;
    // The delegate's position is relative to the list's content item, the coordinates indexAt
    // expects. The answer is checked against the delegate itself, so a child that is no entry
    // gives -1.
    const QPointF centre = delegate->position() + QPointF(delegate->width() / 2, delegate->height() / 2);
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, centre.x()),
                              Q_ARG(qreal, centre.y()));
    return index >= 0 && delegateAt(list, index) == delegate ? index : -1;
}

} // namespace

QQuickItem* delegateAt(QQuickItem* list, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

InList inList(QQuickItem* item) {
    // Climbs from the item, so with nested lists the innermost one is found. Only what lies under
    // the list's content item counts.
    for (QQuickItem* child = item; child && child->parentItem(); child = child->parentItem()) {
        QQuickItem* content = child->parentItem();
        QQuickItem* list = content->parentItem();
        if (list && list->inherits("QQuickItemView") &&
            list->property("contentItem").value<QQuickItem*>() == content)
            return {list, child, indexOfDelegate(list, child)};
    }
    return {};
}

int countOf(QQuickItem* list) {
    return list->property("count").toInt();
}

int currentOf(QQuickItem* list) {
    // A currentIndex of -1 becomes 0, and so does that of an empty list, where buildDelegate then
    // returns null.
    return std::clamp(list->property("currentIndex").toInt(), 0, std::max(0, countOf(list) - 1));
}

QQuickItem* buildDelegate(QQuickItem* list, int index) {
    if (index < 0 || index >= countOf(list))
        return nullptr;
    if (QQuickItem* built = delegateAt(list, index))
        return built;
    // ItemView.Contain
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4));
    QMetaObject::invokeMethod(list, "forceLayout");
    return delegateAt(list, index);
}

bool stepInList(const QKeyEvent* key, QQuickWidget* view, QQuickItem* item,
                const std::function<void(const Stop&, bool forward)>& focusStop) {
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return false;
    const InList at = inList(item);
    if (!at.list || at.index < 0)
        return false;
    const bool grid = at.list->inherits("QQuickGridView");
    const bool vertical = grid || at.list->property("orientation").toInt() == Qt::Vertical;
    const auto number = [&](const char* name) { return at.list->property(name).toReal(); };
    // A list without the covered properties reads them as 0, so its full height counts.
    const qreal extent =
        vertical ? at.list->height() - number("coveredTop") - number("coveredBottom") : at.list->width();
    int across = 1;
    int perPage = 1;
    if (grid) {
        // The 0.01 keeps a rounding error from losing a column: 599.99 wide with cells of 200
        // still gives 3. With 500 of height and cells of 240, a page is then 3 * 2 = 6 entries.
        across = std::max(1, int(at.list->width() / std::max<qreal>(1, number("cellWidth")) + 0.01));
        perPage = across * std::max(1, int(extent / std::max<qreal>(1, number("cellHeight"))));
    } else {
        const qreal size = vertical ? at.delegate->height() : at.delegate->width();
        perPage = std::max(1, int(extent / std::max<qreal>(1, size)));
    }
    const int count = countOf(at.list);
    int target = at.index;
    switch (key->key()) {
    case Qt::Key_Down:
        if (!vertical)
            return false;
        target += across;
        break;
    case Qt::Key_Up:
        if (!vertical)
            return false;
        target -= across;
        break;
    case Qt::Key_Right:
        if (!grid && vertical)
            return false;
        target += 1;
        break;
    case Qt::Key_Left:
        if (!grid && vertical)
            return false;
        target -= 1;
        break;
    case Qt::Key_PageDown:
        target += perPage;
        break;
    case Qt::Key_PageUp:
        target -= perPage;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    default:
        return false;
    }
    // With 3 across and 8 entries, Down from 6 aims at 9 and lands on 7; Up from 1 aims at -2 and
    // lands on 0.
    target = std::clamp(target, 0, count - 1);
    // At either end the key still counts as handled, so it does not travel on to the list.
    if (target == at.index)
        return true;
    // The same control of the other delegate.
    QList<Stop> here;
    collect(at.delegate, view, here);
    // The control's place is taken before the target is built, since scrolling to it may release
    // the old delegate.
    int place = 0;
    for (int i = 0; i < here.size(); ++i)
        if (here[i].item == item)
            place = i;
    QQuickItem* delegate = buildDelegate(at.list, target);
    if (!delegate)
        return true;
    QList<Stop> there;
    collect(delegate, view, there);
    // An entry with fewer controls gives its last one: place 2 among two stops becomes 1.
    if (!there.isEmpty())
        focusStop(there[std::min(place, int(there.size()) - 1)], target > at.index);
    return true;
}

} // namespace velmora::keyboard
