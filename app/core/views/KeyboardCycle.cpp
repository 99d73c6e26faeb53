#include "app/core/views/KeyboardCycle.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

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

// Where the item shows inside its view: cut by the view's edges, by clipping parents and by the visible
// area of the lists and grids it scrolls in.
bool onScreen(QQuickItem* item, const QQuickWidget* view) {
    QRectF area = item->mapRectToScene(item->boundingRect()) & QRectF(0, 0, view->width(), view->height());
    for (QQuickItem* p = item->parentItem(); p && !area.isEmpty(); p = p->parentItem())
        if (p->clip() || p->inherits("QQuickFlickable"))
            area &= p->mapRectToScene(p->boundingRect());
    return area.width() >= 1 && area.height() >= 1;
}

void collect(QQuickItem* item, QQuickWidget* view, QList<KeyboardCycle::Stop>& into) {
    if (!item->isVisible() || item->opacity() <= 0.01 || item->objectName() == ringName)
        return;
    if (item->isEnabled() && presentsAsControl(item) && onScreen(item, view))
        into << KeyboardCycle::Stop{view, item, false};
    for (QQuickItem* child : item->childItems())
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

void KeyboardCycle::focusStop(const Stop& stop, bool forward) {
    if (!stop.widget)
        return;
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    auto* view = qobject_cast<QQuickWidget*>(stop.widget.data());
    if (stop.ownStops) {
        stop.widget->setFocus(reason);
        askOwnStops(view, "enterFocus", forward);
        return;
    }
    stop.widget->setFocus(reason);
    if (view && stop.item) {
        stop.item->forceActiveFocus(reason);
        showRing(view, stop.item);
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

bool KeyboardCycle::pressFocused(QWidget*) {
    QQuickWidget* view = quickView(QApplication::focusWidget());
    if (!view)
        return false;
    QQuickItem* item = view->quickWindow()->activeFocusItem();
    const QPointer<QQuickItem> ring = rings_.value(view);
    if (!item || !ring || ring->parentItem() != item)
        return false;
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return false;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
    if (!actions)
        return false;
    const QStringList names = actions->actionNames();
    if (names.contains(QAccessibleActionInterface::pressAction()))
        actions->doAction(QAccessibleActionInterface::pressAction());
    else if (names.contains(QAccessibleActionInterface::toggleAction()))
        actions->doAction(QAccessibleActionInterface::toggleAction());
    else
        return false;
    return true;
}

bool KeyboardCycle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !root_)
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
    if (!pressKey(key))
        return false;
    // Nothing behind the open panel is pressed from the keyboard.
    QWidget* scope = scopeWidget();
    QWidget* focus = QApplication::focusWidget();
    if (scope && focus && scope != focus && !scope->isAncestorOf(focus))
        return true;
    return pressFocused(widget);
}

} // namespace velmora
