#pragma once

#include "app/core/views/KeyboardFocusRing.h"
#include "app/core/views/PanelScope.h"
#include "app/core/views/QuickStops.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickWidget;
class QWidget;

namespace velmora {

// Tab and Shift+Tab of a window go round its controls in a cycle, each stop once, across its Qt Quick
// views. Qt 6.4's QQuickWidget hands Tab to its own scene, whose chain wraps inside the view: a view with
// one focusable item held the keyboard for good, and Tab never left a view for the widgets around it. Here
// the stops are the window's widgets that take Tab, in their focus chain, and inside each Qt Quick view its
// stops (QuickStops.h), a list or grid as one (ListStepping.h), each shown with a ring
// (KeyboardFocusRing.h). A view whose root item keeps its own stops is asked first, then passed. While a
// panel lies over the window the cycle stays inside it (PanelScope.h). Each control presses itself from
// the keyboard (KeyPress.h).
//
// How to host: `new KeyboardCycle(window, [this] { return topPanel(); }, window)`.
class KeyboardCycle : public QObject {
    Q_OBJECT
public:
    using Scope = PanelScope::Scope;
    using Stop = keyboard::Stop;
    KeyboardCycle(QWidget* root, Scope scope, QObject* parent = nullptr);
    ~KeyboardCycle() override;

    // The stops as a Tab now goes through them.
    QList<Stop> stops() const;
    // One step, as Tab (forward) or Shift+Tab does.
    void move(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PanelScope;
    void addQuickStops(QQuickWidget* view, QList<Stop>& into) const;
    int currentIndex(const QList<Stop>& list) const;
    void focusStop(const Stop& stop, bool forward);
    // Arrow keys, Page Up and Down, Home and End inside a list or grid the keyboard reached.
    bool stepInList(const QKeyEvent* key);
    Stop focusedStop() const;

    QPointer<QWidget> root_;
    keyboard::KeyboardFocusRing ring_;
    PanelScope scope_;
};

} // namespace velmora
