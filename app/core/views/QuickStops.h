#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QWidget>

class QQuickWidget;

namespace velmora::keyboard {

// Where Tab stops inside our Qt Quick views. Qt's own rule (an item's `activeFocusOnTab`) is kept, and
// besides it an item that presents itself as a control (a button, a check box, a tab, a link): our
// declarative controls are plain items that take the keyboard only when given it, and the windows outside
// the main one go by Qt's rule alone. An item is a stop where it shows, or anywhere inside a scrolling area
// that shows (taking the keyboard scrolls it into view); a list or grid is one stop, its current entry's
// controls, as Qt's item views are.

struct Stop {
    QPointer<QWidget> widget;
    QPointer<QQuickItem> item;
    // The view's root item moves through its own stops (functions `moveFocus(forward)` and
    // `enterFocus(forward)`, giving false past either end).
    bool ownStops = false;
};

// A Qt Quick view of ours: the web engine draws the page in one of its own, whose items are none of our
// stops.
QQuickWidget* quickView(QWidget* widget);
bool insideWebView(const QWidget* widget);
bool keepsOwnStops(const QQuickItem* root);
bool askOwnStops(QQuickWidget* view, const char* function, bool forward);

// The stops below `item`, in tree order.
void collect(QQuickItem* item, QQuickWidget* view, QList<Stop>& into);

// Scrolls every area the item lies in so that the item and its ring show whole, clear of the bands a list
// names as covered (`coveredTop`, `coveredBottom`: a fade or buttons drawn over its edge). A Flickable
// leaves an item that takes the keyboard where it lies.
void reveal(QQuickItem* item);

} // namespace velmora::keyboard
