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
// What was last announced as having the keyboard.
QPointer<QObject> lastFocus;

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
void announceSettled(QQuickWidget* view) {
    if (QApplication::focusWidget() != view || !QAccessible::isActive())
        return;
    QObject* target = focusedControl(view);
    if (!target)
        target = view;
    if (target == lastFocus)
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
        if (control == lastFocus)
            return;
        QAccessibleEvent inside(control, QAccessible::Focus);
        forward(&inside);
        return;
    }
    // Nothing inside has the keyboard yet; Tab gives it to a control a moment later, in the same turn of the
    // event loop. The view is heard only if it keeps the keyboard itself.
    QMetaObject::invokeMethod(
        view, [view] { announceSettled(view); }, Qt::QueuedConnection);
}

// On to the handler before this one, or to the platform's bridge, which Qt calls when no handler is set.
void forward(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus)
        lastFocus = event->object();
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
