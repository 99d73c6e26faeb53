#pragma once

#include <QHash>
#include <QPointer>
#include <QQuickItem>

class QQuickWidget;

namespace velmora::keyboard {

// The ring round a control of a Qt Quick view that the keyboard reached, shown while it holds the
// keyboard, for the plain items that draw none; our Qt Quick Controls draw their own from `visualFocus`
// (`FocusRing.qml`). One ring per view, moved to the control (`KeyboardFocusRing.qml`).
class KeyboardFocusRing {
public:
    void showRing(QQuickWidget* view, QQuickItem* item);
    // Whether a ring surrounds the item, the view's or its own: the keyboard came to it by the keyboard.
    bool surrounds(QQuickWidget* view, const QQuickItem* item) const;

private:
    QHash<QQuickWidget*, QPointer<QQuickItem>> rings_;
};

bool isRing(const QQuickItem* item);
// A Qt Quick Controls control of ours draws its ring from `visualFocus` (a `FocusRing` child).
bool drawsOwnRing(const QQuickItem* item);

} // namespace velmora::keyboard
