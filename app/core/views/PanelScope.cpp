#include "app/core/views/PanelScope.h"

#include "app/core/views/KeyboardCycle.h"

#include <QQuickWidget>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace velmora {

using keyboard::Stop;

PanelScope::PanelScope(KeyboardCycle& cycle, Scope scope) : cycle_(cycle), scope_(std::move(scope)) {}

QWidget* PanelScope::scopeWidget() const {
    QWidget* scope = scope_ ? scope_() : nullptr;
    return scope && scope->isVisible() ? scope : cycle_.root_.data();
}

void PanelScope::queueScopeSync() {
    if (scopeSyncQueued_)
        return;
    scopeSyncQueued_ = true;
    QTimer::singleShot(0, this, &PanelScope::syncScope);
}

void PanelScope::syncScope() {
    scopeSyncQueued_ = false;
    QWidget* panel = scope_ ? scope_() : nullptr;
    if (panel && !panel->isVisible())
        panel = nullptr;
    // Panels gone since the last look, the one on top first; the focus goes back to the control that
    // opened the first of them.
    bool closed = false;
    Stop back;
    while (!opened_.isEmpty() && opened_.last().panel != panel &&
           !(opened_.last().panel && opened_.last().panel->isVisible())) {
        back = opened_.takeLast().opener;
        closed = true;
    }
    if (panel && (opened_.isEmpty() || opened_.last().panel != panel)) {
        // A panel that replaces another goes back where that one would have.
        opened_.append({panel, closed ? back : cycle_.focusedStop()});
        entering_ = panel;
        returnTo_ = {};
        tries_ = 0;
    } else if (closed) {
        entering_ = nullptr;
        returnTo_ = back;
        tries_ = 0;
    }
    if (entering_ && entering_ != panel)
        entering_ = nullptr;
    if (entering_) {
        // Onto its first control, unless the panel put the keyboard on one of its own.
        const QList<Stop> list = cycle_.stops();
        if (cycle_.currentIndex(list) >= 0)
            entering_ = nullptr;
        else if (!list.isEmpty() && list.first().widget && list.first().widget->isVisible()) {
            cycle_.focusStop(list.first(), true);
            entering_ = nullptr;
        }
    }
    if (returnTo_.widget) {
        QWidget* w = returnTo_.widget;
        // The opener may come back with its screen a moment later (the side menu under the sign-in panel).
        const bool shows =
            w->isVisible() && w->isEnabled() && (!returnTo_.item || returnTo_.item->isVisible());
        if (shows) {
            auto* view = keyboard::quickView(w);
            if (view && returnTo_.item && keyboard::keepsOwnStops(view->rootObject())) {
                w->setFocus(Qt::OtherFocusReason);
                returnTo_.item->forceActiveFocus(Qt::OtherFocusReason);
            } else {
                cycle_.focusStop(returnTo_, true);
            }
            returnTo_ = {};
        }
    }
    // Tried again for a few seconds while a panel builds its content or the opener comes back.
    if ((entering_ || returnTo_.widget) && ++tries_ < 60)
        QTimer::singleShot(50, this, &PanelScope::syncScope);
    else if (tries_ >= 60) {
        entering_ = nullptr;
        returnTo_ = {};
    }
}

} // namespace velmora
