#include "app/core/views/KeyboardCycle.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

namespace velmora {

namespace {

const QString ringName = QStringLiteral("keyboardFocusRing");

// Dark outside and light inside, so it is seen on the light panels, the dark page and any picture; drawn
// over the control's own edge, as a clipping parent would cut off anything outside it.
const QByteArray ringSource = R"(
import QtQuick
Item {
    objectName: "keyboardFocusRing"
    anchors.fill: parent
    anchors.margins: -1
    z: 1000000
    enabled: false
    visible: parent !== null && parent.activeFocus
    Accessible.ignored: true
    readonly property real cornerRadius: parent && parent.radius !== undefined && parent.radius > 0
                                         ? parent.radius + 1 : Math.min(8, Math.min(width, height) / 2)
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: parent.cornerRadius
        border.width: 2
        border.color: "#121214"
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        color: "transparent"
        radius: Math.max(0, parent.cornerRadius - 2)
        border.width: 1
        border.color: "#F6F6F4"
    }
}
)";

bool insideWebView(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->inherits("QWebEngineView"))
            return true;
    return false;
}

// A Qt Quick view of ours: the web engine draws the page in one of its own, whose items are built without
// type information and are none of our stops.
QQuickWidget* quickView(QWidget* widget) {
    auto* view = qobject_cast<QQuickWidget*>(widget);
    return view && view->quickWindow() && !insideWebView(view) ? view : nullptr;
}

bool keepsOwnStops(const QQuickItem* root) {
    const QMetaObject* meta = root->metaObject();
    return meta->indexOfMethod("moveFocus(QVariant)") >= 0 &&
           meta->indexOfMethod("enterFocus(QVariant)") >= 0;
}

bool askOwnStops(QQuickWidget* view, const char* function, bool forward) {
    QQuickItem* root = view ? view->rootObject() : nullptr;
    QVariant moved = false;
    if (root)
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, moved), Q_ARG(QVariant, forward));
    return moved.toBool();
}

bool presentsAsControl(QQuickItem* item) {
    if (item->objectName() == ringName)
        return false;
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
// shows: taking the focus scrolls it into view. Elsewhere only what shows is a stop.
bool reachable(QQuickItem* item, const QQuickWidget* view) {
    QQuickItem* flickable = outermostFlickable(item);
    if (!flickable)
        return onScreen(item, view);
    QRectF area = item->mapRectToScene(item->boundingRect());
    for (QQuickItem* p = item->parentItem(); p && p != flickable && !area.isEmpty(); p = p->parentItem())
        if (p->clip() && !p->inherits("QQuickFlickable") &&
            p != flickable->property("contentItem").value<QQuickItem*>())
            area &= p->mapRectToScene(p->boundingRect());
    return area.width() >= 1 && area.height() >= 1 && onScreen(flickable, view);
}

// A list's or grid's delegate the item lies in, and the list; null when it lies in none.
struct InList {
    QQuickItem* list = nullptr;
    QQuickItem* delegate = nullptr;
    int index = -1;
};

QQuickItem* delegateAt(QQuickItem* list, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

int indexOfDelegate(QQuickItem* list, QQuickItem* delegate) {
    int index = -1;
    const QPointF centre = delegate->position() + QPointF(delegate->width() / 2, delegate->height() / 2);
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, centre.x()),
                              Q_ARG(qreal, centre.y()));
    return index >= 0 && delegateAt(list, index) == delegate ? index : -1;
}

InList inList(QQuickItem* item) {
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

// Makes the list build the delegate at `index` (it builds only those near what it shows).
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

// Scrolls every area the item lies in so that the item and its ring show whole, clear of the bands a list
// names as covered (`coveredTop`, `coveredBottom`: a fade or buttons drawn over its edge).
void reveal(QQuickItem* item) {
    constexpr qreal ringRoom = 4;
    // How far to move so that [from, to] lies inside [low, high]; its start wins when it cannot.
    const auto shift = [](qreal from, qreal to, qreal low, qreal high) {
        qreal by = to > high ? to - high : 0;
        if (from - by < low)
            by = from - low;
        return by;
    };
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        const auto number = [p](const char* name) { return p->property(name).toReal(); };
        const QRectF rect =
            item->mapRectToItem(p, item->boundingRect()).adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        QMetaObject::invokeMethod(p, "cancelFlick");
        const qreal minY = number("originY") - number("topMargin");
        const qreal maxY = std::max(minY, number("originY") + number("contentHeight") +
                                              number("bottomMargin") - p->height());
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

int currentOf(QQuickItem* list) {
    return std::clamp(list->property("currentIndex").toInt(), 0, std::max(0, countOf(list) - 1));
}

void collect(QQuickItem* item, QQuickWidget* view, QList<KeyboardCycle::Stop>& into) {
    if (!item->isVisible() || item->opacity() <= 0.01 || item->objectName() == ringName)
        return;
    if (item->isEnabled() && presentsAsControl(item) && reachable(item, view))
        into << KeyboardCycle::Stop{view, item, false};
    QList<QQuickItem*> children = item->childItems();
    // A list or grid is one stop, as Qt's item views are: its current entry's controls; the arrows go to
    // the other entries. An entry the list has not built yet stands as the list itself.
    QQuickItem* list = item->parentItem();
    if (list && list->inherits("QQuickItemView") &&
        list->property("contentItem").value<QQuickItem*>() == item) {
        if (countOf(list) == 0)
            return;
        QQuickItem* current = delegateAt(list, currentOf(list));
        if (!current) {
            if (list->isEnabled() && onScreen(list, view))
                into << KeyboardCycle::Stop{view, list, false};
            return;
        }
        children = {current};
    }
    for (QQuickItem* child : children)
        collect(child, view, into);
}

bool pressKey(const QKeyEvent* key) {
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

} // namespace

KeyboardCycle::KeyboardCycle(QWidget* root, Scope scope, QObject* parent)
    : QObject(parent), root_(root), scope_(std::move(scope)) {
    qApp->installEventFilter(this);
}

KeyboardCycle::~KeyboardCycle() {
    qApp->removeEventFilter(this);
}

QWidget* KeyboardCycle::scopeWidget() const {
    QWidget* scope = scope_ ? scope_() : nullptr;
    return scope && scope->isVisible() ? scope : root_.data();
}

QList<KeyboardCycle::Stop> KeyboardCycle::stops() const {
    QList<Stop> list;
    QWidget* scope = scopeWidget();
    if (!scope)
        return list;
    QWidget* window = scope->window();
    QWidget* w = window;
    // The focus chain is a ring of every widget of the window.
    for (int guard = 0; w && guard < 100000; ++guard) {
        const bool inScope = w == scope || scope->isAncestorOf(w);
        if (inScope && w->window() == window && w->isVisible() && w->isEnabled() && !insideWebView(w)) {
            if (auto* view = qobject_cast<QQuickWidget*>(w)) {
                addQuickStops(view, list);
            } else if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !w->size().isEmpty()) {
                list << Stop{w, nullptr, false};
            }
        }
        w = w->nextInFocusChain();
        if (w == window)
            break;
    }
    return list;
}

void KeyboardCycle::addQuickStops(QQuickWidget* view, QList<Stop>& into) const {
    QQuickItem* root = view->rootObject();
    if (!root || !view->quickWindow())
        return;
    if (keepsOwnStops(root)) {
        into << Stop{view, nullptr, true};
        return;
    }
    collect(view->quickWindow()->contentItem(), view, into);
}

int KeyboardCycle::currentIndex(const QList<Stop>& list) const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return -1;
    // The page's own surface is a Qt Quick view too, but its items are the web engine's and never stops.
    if (auto* view = quickView(focus)) {
        for (QQuickItem* item = view->quickWindow()->activeFocusItem(); item; item = item->parentItem())
            for (int i = 0; i < list.size(); ++i)
                if (list[i].widget == view && list[i].item == item)
                    return i;
    }
    for (int i = 0; i < list.size(); ++i)
        if (list[i].widget == focus && (list[i].ownStops || !list[i].item))
            return i;
    return -1;
}

void KeyboardCycle::move(bool forward) {
    QWidget* focus = QApplication::focusWidget();
    QList<Stop> list = stops();
    int current = currentIndex(list);
    if (current >= 0 && list[current].ownStops &&
        askOwnStops(qobject_cast<QQuickWidget*>(list[current].widget.data()), "moveFocus", forward))
        return;
    if (list.isEmpty())
        return;
    int next = 0;
    if (current >= 0) {
        next = (current + (forward ? 1 : -1) + int(list.size())) % int(list.size());
    } else {
        // The keyboard on a widget that is no stop (a view with nothing focused in it, the page): from
        // where that widget lies in the chain.
        next = forward ? 0 : int(list.size()) - 1;
        if (focus) {
            for (int i = 0; i < list.size(); ++i)
                if (list[i].widget == focus || (list[i].widget && focus->isAncestorOf(list[i].widget))) {
                    next = i;
                    break;
                }
        }
    }
    focusStop(list[next], forward);
}

bool KeyboardCycle::stepInList(const QKeyEvent* key) {
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    QQuickWidget* view = quickView(QApplication::focusWidget());
    QQuickItem* item = view ? view->quickWindow()->activeFocusItem() : nullptr;
    const QPointer<QQuickItem> ring = view ? rings_.value(view) : nullptr;
    if (!item || !ring || ring->parentItem() != item || item->inherits("QQuickTextInput") ||
        item->inherits("QQuickTextEdit"))
        return false;
    const InList at = inList(item);
    if (!at.list || at.index < 0)
        return false;
    const bool grid = at.list->inherits("QQuickGridView");
    const bool vertical = grid || at.list->property("orientation").toInt() == Qt::Vertical;
    const auto number = [&](const char* name) { return at.list->property(name).toReal(); };
    const qreal extent =
        vertical ? at.list->height() - number("coveredTop") - number("coveredBottom") : at.list->width();
    int across = 1;
    int perPage = 1;
    if (grid) {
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
    target = std::clamp(target, 0, count - 1);
    if (target == at.index)
        return true;
    // The same control of the other delegate (its card, its details button, …).
    QList<Stop> here;
    collect(at.delegate, view, here);
    int place = 0;
    for (int i = 0; i < here.size(); ++i)
        if (here[i].item == item)
            place = i;
    QQuickItem* delegate = buildDelegate(at.list, target);
    if (!delegate)
        return true;
    QList<Stop> there;
    collect(delegate, view, there);
    if (!there.isEmpty())
        focusStop(there[std::min(place, int(there.size()) - 1)], target > at.index);
    return true;
}

void KeyboardCycle::focusStop(const Stop& stop, bool forward) {
    if (!stop.widget)
        return;
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    auto* view = qobject_cast<QQuickWidget*>(stop.widget.data());
    if (stop.ownStops) {
        // The view hands the keyboard straight to the stop it enters on, as below.
        askOwnStops(view, "enterFocus", forward);
        stop.widget->setFocus(reason);
        return;
    }
    if (view && stop.item && stop.item->inherits("QQuickItemView")) {
        // Into a list at its current entry: its first control going forward, its last going back.
        QList<Stop> entry;
        if (QQuickItem* current = buildDelegate(stop.item, currentOf(stop.item)))
            collect(current, view, entry);
        if (!entry.isEmpty())
            focusStop(forward ? entry.first() : entry.last(), forward);
        return;
    }
    if (view && stop.item) {
        // The entry with the keyboard is the list's current one.
        if (const InList at = inList(stop.item); at.list && at.index >= 0)
            at.list->setProperty("currentIndex", at.index);
        // Before the view takes the keyboard, so that it hands it straight to this control and not first to
        // the one it had last: a screen reader would read that one out in passing.
        stop.item->forceActiveFocus(reason);
    }
    stop.widget->setFocus(reason);
    if (view && stop.item) {
        stop.item->forceActiveFocus(reason);
        reveal(stop.item);
        if (keepsOwnStops(view->rootObject()))
            return;
        showRing(view, stop.item);
    }
}

KeyboardCycle::Stop KeyboardCycle::focusedStop() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !root_ || focus->window() != root_->window())
        return {};
    if (QQuickWidget* view = quickView(focus)) {
        QQuickItem* item = view->quickWindow()->activeFocusItem();
        if (item == view->quickWindow()->contentItem() || item == view->rootObject())
            item = nullptr;
        return {view, item, false};
    }
    return {focus, nullptr, false};
}

void KeyboardCycle::queueScopeSync() {
    if (scopeSyncQueued_)
        return;
    scopeSyncQueued_ = true;
    QTimer::singleShot(0, this, &KeyboardCycle::syncScope);
}

void KeyboardCycle::syncScope() {
    scopeSyncQueued_ = false;
    QWidget* panel = scope_ ? scope_() : nullptr;
    if (panel && !panel->isVisible())
        panel = nullptr;
    // Panels gone since the last look, the one on top first; the focus goes back to the control that
    // opened the first of them.
    bool closed = false;
    Stop back;
    while (!opened_.isEmpty() && opened_.last().panel != panel &&
           !(opened_.last().panel && opened_.last().panel->isVisible())) {
        back = opened_.takeLast().opener;
        closed = true;
    }
    if (panel && (opened_.isEmpty() || opened_.last().panel != panel)) {
        // A panel that replaces another goes back where that one would have.
        opened_.append({panel, closed ? back : focusedStop()});
        entering_ = panel;
        returnTo_ = {};
        tries_ = 0;
    } else if (closed) {
        entering_ = nullptr;
        returnTo_ = back;
        tries_ = 0;
    }
    if (entering_ && entering_ != panel)
        entering_ = nullptr;
    if (entering_) {
        // Onto its first control, unless the panel put the keyboard on one of its own.
        const QList<Stop> list = stops();
        if (currentIndex(list) >= 0)
            entering_ = nullptr;
        else if (!list.isEmpty() && list.first().widget && list.first().widget->isVisible()) {
            focusStop(list.first(), true);
            entering_ = nullptr;
        }
    }
    if (returnTo_.widget) {
        QWidget* w = returnTo_.widget;
        // The opener may come back with its screen a moment later (the side menu under the sign-in panel).
        const bool shows =
            w->isVisible() && w->isEnabled() && (!returnTo_.item || returnTo_.item->isVisible());
        if (shows) {
            auto* view = quickView(w);
            if (view && returnTo_.item && keepsOwnStops(view->rootObject())) {
                w->setFocus(Qt::OtherFocusReason);
                returnTo_.item->forceActiveFocus(Qt::OtherFocusReason);
            } else {
                focusStop(returnTo_, true);
            }
            returnTo_ = {};
        }
    }
    // Tried again for a few seconds while a panel builds its content or the opener comes back.
    if ((entering_ || returnTo_.widget) && ++tries_ < 60)
        QTimer::singleShot(50, this, &KeyboardCycle::syncScope);
    else if (tries_ >= 60) {
        entering_ = nullptr;
        returnTo_ = {};
    }
}

void KeyboardCycle::showRing(QQuickWidget* view, QQuickItem* item) {
    QPointer<QQuickItem>& ring = rings_[view];
    if (!ring) {
        QQmlComponent component(view->engine());
        component.setData(ringSource, QUrl(QStringLiteral("qrc:/keyboardFocusRing.qml")));
        ring = qobject_cast<QQuickItem*>(component.create(view->rootContext()));
        if (!ring)
            return;
        QQmlEngine::setObjectOwnership(ring, QQmlEngine::CppOwnership);
        // Goes with the view, or with the item it surrounds, whichever goes first.
        connect(view, &QObject::destroyed, ring, &QObject::deleteLater);
    }
    if (ring->parentItem() != item) {
        ring->setParentItem(item);
        ring->setParent(item);
    }
}

bool KeyboardCycle::eventFilter(QObject* watched, QEvent* event) {
    if (!root_)
        return false;
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // A panel opening or closing: the keyboard goes into it, or back to what opened it.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->isWindow() && widget->window() == root_->window())
            queueScopeSync();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != root_->window())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        move(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (stepInList(key))
        return true;
    if (!pressKey(key))
        return false;
    // Nothing behind the open panel is pressed from the keyboard.
    QWidget* scope = scopeWidget();
    QWidget* focus = QApplication::focusWidget();
    return scope && focus && scope != focus && !scope->isAncestorOf(focus);
}

} // namespace velmora
