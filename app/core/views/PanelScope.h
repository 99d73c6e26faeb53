#pragma once

#include "app/core/views/QuickStops.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace velmora {

class KeyboardCycle;

// A panel laid over the window (sign-in, profile, a look's details) holds the keyboard as a dialog would:
// the cycle stays inside it, it takes the keyboard on its first control when it opens, and gives it back to
// the control that had it when it closes. The panels are child widgets, not windows, so Qt's focus chain
// runs on behind them and nothing in Qt moves the keyboard in or back.
class PanelScope : public QObject {
    Q_OBJECT
public:
    using Scope = std::function<QWidget*()>;
    PanelScope(KeyboardCycle& cycle, Scope scope);

    // The panel on top while one shows, else the window.
    QWidget* scopeWidget() const;
    // A widget of the window was shown or hidden: a panel may have opened or closed.
    void queueScopeSync();

private:
    void syncScope();

    KeyboardCycle& cycle_;
    Scope scope_;
    // The panels open now, each with the control that had the keyboard when it opened.
    struct Opened {
        QPointer<QWidget> panel;
        keyboard::Stop opener;
    };
    QList<Opened> opened_;
    QPointer<QWidget> entering_;
    keyboard::Stop returnTo_;
    int tries_ = 0;
    bool scopeSyncQueued_ = false;
};

} // namespace velmora
