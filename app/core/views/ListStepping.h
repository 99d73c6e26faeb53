#pragma once

#include "app/core/views/QuickStops.h"

#include <functional>

class QKeyEvent;
class QQuickItem;
class QQuickWidget;

namespace velmora::keyboard {

// A list or grid is one Tab stop, its current entry's controls; inside it the arrow keys, Page Up and
// Down, Home and End take the keyboard to the same control of another entry (its card, its details
// button, …), which becomes the current one. Qt's GridView and ListView move their current entry with the
// arrows alone (no Page Up, Page Down, Home or End) and never to the same control of the other entry.

// The list's or grid's entry the item lies in, and the list; null when it lies in none.
struct InList {
    QQuickItem* list = nullptr;
    QQuickItem* delegate = nullptr;
    int index = -1;
};
InList inList(QQuickItem* item);

int countOf(QQuickItem* list);
// The current entry, within the list's entries.
int currentOf(QQuickItem* list);
// The delegate the list has built for the entry, or null.
QQuickItem* delegateAt(QQuickItem* list, int index);
// Makes the list build the delegate of the entry (it builds only those near what it shows).
QQuickItem* buildDelegate(QQuickItem* list, int index);

// One step for the key from `item`, the control with the keyboard (and its ring) in `view`; false when the
// key is none of a list's or the item lies in no list.
bool stepInList(const QKeyEvent* key, QQuickWidget* view, QQuickItem* item,
                const std::function<void(const Stop&, bool forward)>& focusStop);

} // namespace velmora::keyboard
