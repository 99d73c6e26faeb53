#include "app/core/views/KeyboardCycle.h"

#include "app/core/views/ListStepping.h"
#include "platform/foundation/AnyReceiver.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <utility>

namespace velmora {

using namespace keyboard;

namespace {

bool pressKey(const QKeyEvent* key) {
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

} // namespace

KeyboardCycle::KeyboardCycle(QWidget* root, Scope scope, QObject* parent)
    : QObject(parent), root_(root), scope_(*this, std::move(scope)) {
    qApp->installEventFilter(this);
}

KeyboardCycle::~KeyboardCycle() {
    qApp->removeEventFilter(this);
}

QList<KeyboardCycle::Stop> KeyboardCycle::stops() const {
    QList<Stop> list;
    QWidget* scope = scope_.scopeWidget();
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
    QQuickWidget* view = quickView(QApplication::focusWidget());
    QQuickItem* item = view ? view->quickWindow()->activeFocusItem() : nullptr;
    // Only on a control the keyboard reached, ring and all.
    if (!item || !ring_.surrounds(view, item))
        return false;
    return keyboard::stepInList(key, view, item,
                                [this](const Stop& stop, bool forward) { focusStop(stop, forward); });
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
        if (keepsOwnStops(view->rootObject()) || drawsOwnRing(stop.item))
            return;
        ring_.showRing(view, stop.item);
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

VELMORA_ANY_RECEIVER bool KeyboardCycle::eventFilter(QObject* watched, QEvent* event) {
    if (!root_)
        return false;
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // A panel opening or closing: the keyboard goes into it, or back to what opened it.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->isWindow() && widget->window() == root_->window())
            scope_.queueScopeSync();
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
    QWidget* scope = scope_.scopeWidget();
    QWidget* focus = QApplication::focusWidget();
    return scope && focus && scope != focus && !scope->isAncestorOf(focus);
}

} // namespace velmora
