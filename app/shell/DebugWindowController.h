#pragma once

#include "app/core/views/DebugViewController.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace velmora {

// The diagnostics window. Made once by the session on first use and kept for the whole run; closing the
// window keeps the controller and its texts.
class DebugWindowController {
public:
    DebugWindowController();
    ~DebugWindowController();

    QWidget* window() const { return window_.get(); }
    // The content once the window is loaded; null when the content is of another kind.
    DebugViewController* debugViewController() const { return debugViewController_; }

    // Shows the window and brings it to the front, whatever else is active.
    void showWindow();

    // The session's debug window: made on the first window request, kept for the whole run, and fed the
    // session's texts while it is open. Safe to call more than once.
    static void connectToSession();
    static DebugWindowController* sessionWindow();

private:
    void windowDidLoad();

    std::unique_ptr<QWidget> window_;
    QPointer<DebugViewController> debugViewController_;
};

} // namespace velmora
