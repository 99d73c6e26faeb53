#include "app/core/views/QuickViewFocus.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

namespace velmora {

namespace {

QAccessible::UpdateHandler previousHandler = nullptr;
// What was announced as having the keyboard in this turn of the event loop. A view that takes the keyboard
// announces itself just after its control did, and that control is not heard twice; in a later turn (the
// window coming back from another program, an alert closing) it is news again and heard.
QPointer<QObject> heardThisTurn;
bool forgettingQueued = false;
// Every announcement of the keyboard, counted, and the last one: what a view heard of since it took the
// keyboard, whatever turn that came in.
quint64 heardCount = 0;
QPointer<QObject> heardLast;

void rememberHeard(QObject* object) {
    ++heardCount;
    heardLast = object;
    heardThisTurn = object;
    if (forgettingQueued)
        return;
    forgettingQueued = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            heardThisTurn = nullptr;
            forgettingQueued = false;
        },
        Qt::QueuedConnection);
}

// Whether the item carries `Accessible` properties: only such items announce their own focus.
bool presentsItself(const QQuickItem* item) {
    for (const QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return true;
    return false;
}

// The control the view's keyboard is on, as a screen reader should hear it; null when none.
QQuickItem* focusedControl(QQuickWidget* view) {
    QQuickWindow* window = view->quickWindow();
    if (!window)
        return nullptr;
    for (QQuickItem* item = window->activeFocusItem(); item && item != window->contentItem();
         item = item->parentItem()) {
        if (!presentsItself(item))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
        return face && face->isValid() && !face->state().invisible ? item : nullptr;
    }
    return nullptr;
}

void forward(QAccessibleEvent* event);

// The view itself, or the control it holds, once what came with its taking the keyboard is done.
void announceSettled(QQuickWidget* view, quint64 heardBefore) {
    if (QApplication::focusWidget() != view || !QAccessible::isActive())
        return;
    QObject* target = focusedControl(view);
    // With no control of its own on the keyboard the view is only a container ("Tabs", "Capture bar") or
    // has no name at all: its window is heard instead, by its title.
    if (!target)
        target = view->window();
    // Tab gave a control the keyboard after the view took it, and the control was heard then.
    if (heardCount != heardBefore && target == heardLast)
        return;
    QAccessibleEvent focused(target, QAccessible::Focus);
    forward(&focused);
}

void announce(QAccessibleEvent* event) {
    auto* view = event->type() == QAccessible::Focus ? qobject_cast<QQuickWidget*>(event->object()) : nullptr;
    if (!view) {
        forward(event);
        return;
    }
    if (QQuickItem* control = focusedControl(view)) {
        // The control has just announced itself, as the view took the keyboard.
        if (control == heardThisTurn)
            return;
        QAccessibleEvent inside(control, QAccessible::Focus);
        forward(&inside);
        return;
    }
    // Nothing inside has the keyboard yet; Tab gives it to a control a moment later, in the same turn of the
    // event loop. Only if the view keeps the keyboard itself is its window heard.
    QMetaObject::invokeMethod(
        view, [view, heardBefore = heardCount] { announceSettled(view, heardBefore); }, Qt::QueuedConnection);
}

// On to the handler before this one, or to the platform's bridge, which Qt calls when no handler is set.
void forward(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus)
        rememberHeard(event->object());
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&announce);
}

} // namespace

void announceFocusInsideQuickViews() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler = QAccessible::installUpdateHandler(&announce);
}

} // namespace velmora
