#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <utility>

class QKeyEvent;
class QQuickWidget;
class QWidget;

namespace velmora {

// Tab and Shift+Tab of a window go round its controls in a cycle, each stop once; each control presses
// itself from the keyboard (KeyPress).
//
// Qt 6.4's QQuickWidget hands Tab to its own scene, whose chain wraps inside the view: a view with one
// focusable item held the keyboard for good, and the declarative buttons that take no focus (most of ours)
// were never reached. Here the stops are the window's widgets that take Tab, in their focus chain, and
// inside each Qt Quick view its items that take Tab or present themselves as controls (a button, a check
// box, a tab, a link), in their tree order, where they are on screen; in any other scrolling area
// wherever they lie in it. A list or grid is one stop, as Qt's item views are: its current entry's controls
// (the list itself while it has not built that entry), scrolled into view whole with the ring and clear of
// the bands it names as covered (properties `coveredTop`, `coveredBottom`). A view whose root item keeps
// its own stops (functions `moveFocus(forward)` and `enterFocus(forward)`, giving false past either end) is
// asked first, then passed. An item reached this way shows a ring while it holds the keyboard; inside a list
// the arrow keys, Page Up and Down, Home and End take the ring to the same control of another entry, which
// becomes the list's current one.
//
// While `scope()` gives a widget (a panel over the window), the cycle stays inside it, and keys pressed on
// a control outside it do nothing. A panel that opens takes the keyboard on its first control; when it
// closes, the keyboard goes back to the control that had it when the panel opened.
//
// How to host: `new KeyboardCycle(window, [this] { return topPanel(); }, window)`.
class KeyboardCycle : public QObject {
    Q_OBJECT
public:
    using Scope = std::function<QWidget*()>;
    KeyboardCycle(QWidget* root, Scope scope, QObject* parent = nullptr);
    ~KeyboardCycle() override;

    struct Stop {
        QPointer<QWidget> widget;
        QPointer<QQuickItem> item;
        // The view's root item moves through its own stops.
        bool ownStops = false;
        bool operator==(const Stop& other) const {
            return widget == other.widget && item == other.item && ownStops == other.ownStops;
        }
    };
    // The stops as a Tab now goes through them.
    QList<Stop> stops() const;
    // One step, as Tab (forward) or Shift+Tab does.
    void move(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* scopeWidget() const;
    void addQuickStops(QQuickWidget* view, QList<Stop>& into) const;
    int currentIndex(const QList<Stop>& list) const;
    void focusStop(const Stop& stop, bool forward);
    void showRing(QQuickWidget* view, QQuickItem* item);
    // Arrow keys, Page Up and Down, Home and End inside a list or grid: to the same control of another
    // delegate.
    bool stepInList(const QKeyEvent* key);
    Stop focusedStop() const;
    void queueScopeSync();
    void syncScope();

    QPointer<QWidget> root_;
    Scope scope_;
    QHash<QQuickWidget*, QPointer<QQuickItem>> rings_;
    // The panels open now, each with the control that had the keyboard when it opened.
    struct Opened {
        QPointer<QWidget> panel;
        Stop opener;
    };
    QList<Opened> opened_;
    QPointer<QWidget> entering_;
    Stop returnTo_;
    int tries_ = 0;
    bool scopeSyncQueued_ = false;
};

} // namespace velmora
