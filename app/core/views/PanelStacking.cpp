#include "app/core/views/PanelStacking.h"

#include <QQuickWidget>

namespace velmora {

void stackPanelOnTop(QWidget* panel) {
    if (!panel)
        return;
    QList<QQuickWidget*> views = panel->findChildren<QQuickWidget*>();
    if (auto* self = qobject_cast<QQuickWidget*>(panel))
        views << self;
    for (QQuickWidget* view : views) {
        if (view->testAttribute(Qt::WA_AlwaysStackOnTop))
            continue;
        view->setAttribute(Qt::WA_AlwaysStackOnTop);
        // Composed in its place until now, its area was cleared in the window's picture: painted again.
        view->update();
    }
    panel->raise();
}

} // namespace velmora
