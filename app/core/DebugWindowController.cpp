/*
 * Builds the debug window around one debug view and brings it to the front on request.
 */
#include "app/core/DebugWindowController.h"

#include <QVBoxLayout>

namespace velmora {

DebugWindowController::DebugWindowController() : window_(std::make_unique<QWidget>()) {
    window_->setObjectName("debugWindow");
    window_->setWindowTitle(QObject::tr("Debug"));
    window_->resize(900, 560);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(8, 8, 8, 8);
    // The window owns the layout and the view through Qt's parent links, so neither is deleted by
    // hand.
    layout->addWidget(new DebugViewController(window_.get()));
    // This comes last because it searches the window's children and would find nothing before the
    // view is added.
    windowDidLoad();
}

DebugWindowController::~DebugWindowController() = default;

void DebugWindowController::windowDidLoad() {
    debugViewController_ = window_->findChild<DebugViewController*>();
}

void DebugWindowController::showWindow() {
    window_->show();
    // Showing does nothing for a window that is already open behind others, so it is also raised
    // and given focus.
    window_->raise();
    window_->activateWindow();
}

} // namespace velmora
