/*
 * Builds the debug window in code and feeds it from the user session's signals. connectToSession()
 * subscribes once; the first window request makes the one controller of the run, fills in both
 * texts and shows the window. Later text changes are copied in only while that window is visible.
 * Both handlers find the controller through one static pointer, so a text change that comes before
 * the first request finds null and does nothing.
 */
#include "app/shell/DebugWindowController.h"

#include "app/core/rest/UserSessionManager.h"

#include <QAction>
#include <QKeySequence>
#include <QVBoxLayout>

namespace velmora {

DebugWindowController::DebugWindowController() : window_(std::make_unique<QWidget>()) {
    window_->setObjectName("debugWindow");
    window_->setWindowTitle(QObject::tr("Debug"));
    window_->resize(900, 560);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(new DebugViewController(window_.get()));
    // The desktop's keys for putting a window like this away; closing keeps the texts.
    auto* close = new QAction(QObject::tr("Close"), window_.get());
    close->setObjectName("closeDebugWindow");
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence::Close});
    // The keys work wherever the focus is inside this window, and leave the other windows of the
    // application alone.
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window_.get(), &QWidget::close);
    window_->addAction(close);
    // Has to follow the making of the view: the lookup searches the children of window_ and would
    // leave the pointer null if none were there yet.
    windowDidLoad();
}

DebugWindowController::~DebugWindowController() = default;

void DebugWindowController::windowDidLoad() {
    debugViewController_ = window_->findChild<DebugViewController*>();
}

void DebugWindowController::showWindow() {
    window_->show();
    // show() does nothing for a window that is already visible, so a repeated request needs these
    // two calls to bring it forward.
    window_->raise();
    window_->activateWindow();
}

namespace {
// Lives as long as the process: its window must not be torn down after the application object.
DebugWindowController*& sessionController() {
    // Handed out by reference so that madeOnFirstUse() can fill it in, while other readers can
    // test for null without making a window.
    static DebugWindowController* controller = nullptr;
    return controller;
}
DebugWindowController& madeOnFirstUse() {
    if (!sessionController())
        sessionController() = new DebugWindowController;
    return *sessionController();
}
} // namespace

DebugWindowController* DebugWindowController::sessionWindow() {
    return sessionController();
}

void DebugWindowController::connectToSession() {
    static bool connected = false;
    if (connected)
        return;
    // Connections to lambdas are not recognised as duplicates by Qt, so without this flag a second
    // call would make both handlers run twice for one signal.
    connected = true;
    auto& session = UserSessionManager::shared();
    // The texts are put together and shown only while the window is open; opening it brings them all.
    QObject::connect(&session, &UserSessionManager::debugTextsChanged, &session, [&session] {
        DebugWindowController* controller = sessionController();
        if (!controller || !controller->window()->isVisible())
            return;
        if (auto* vc = controller->debugViewController()) {
            const QString mainText = session.debugMainText();
            const QString extensionText = session.debugExtensionText();
            // Each text is compared on its own, so a change in one does not rewrite the other in
            // the view.
            if (vc->mainText() != mainText)
                vc->setMainText(mainText);
            if (vc->extensionText() != extensionText)
                vc->setExtensionText(extensionText);
        }
    });
    QObject::connect(&session, &UserSessionManager::debugWindowRequested, &session,
                     [](const QString& mainText, const QString& extensionText) {
                         DebugWindowController& controller = madeOnFirstUse();
                         if (auto* vc = controller.debugViewController()) {
                             // Filled before the window is shown, because the handler above passed
                             // over the changes that came while it was hidden.
                             vc->setMainText(mainText);
                             vc->setExtensionText(extensionText);
                         }
                         controller.showWindow();
                     });
}

} // namespace velmora
