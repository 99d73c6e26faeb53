#include "app/core/views/DisabledScrollView.h"

#include <QCoreApplication>
#include <QWheelEvent>

namespace velmora {

DisabledScrollView::DisabledScrollView(bool enabled, QWidget* parent)
    : QScrollArea(parent), scrollEnabled_(enabled) {}

void DisabledScrollView::wheelEvent(QWheelEvent* event) {
    if (scrollEnabled_) {
        QScrollArea::wheelEvent(event);
        return;
    }
    if (QWidget* next = parentWidget()) {
        QWheelEvent copy(next->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                         event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                         event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(next, &copy);
    }
    // Handled here either way, so that Qt does not hand it on a second time.
    event->accept();
}

} // namespace velmora
