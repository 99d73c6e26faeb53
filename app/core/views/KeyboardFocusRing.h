#pragma once

#include <QHash>
#include <QPointer>
#include <QQuickItem>

class QQuickWidget;

namespace velmora::keyboard {

// The ring round a control of a Qt Quick view that the keyboard reached, shown while it holds the
// keyboard. Qt Quick Controls draw their own (`visualFocus`); our declarative controls are plain items that
// draw none. One ring per view, moved to the control (`KeyboardFocusRing.qml`).
class KeyboardFocusRing {
public:
    void showRing(QQuickWidget* view, QQuickItem* item);
    // Whether the view's ring surrounds the item: the keyboard came to it by the keyboard.
    bool surrounds(QQuickWidget* view, const QQuickItem* item) const;

private:
    QHash<QQuickWidget*, QPointer<QQuickItem>> rings_;
};

bool isRing(const QQuickItem* item);
// A Qt Quick Controls control of ours draws its ring from `visualFocus` (a child named "focusRing").
bool drawsOwnRing(const QQuickItem* item);

} // namespace velmora::keyboard
