/*
 * Keeps at most one guide window, a QML page inside a native window, in a function-local static.
 * showTutorial() creates and fills that slot, openController() reads it, and closing the window
 * empties it through a queued call. The controller owns the window, and the window is the parent
 * of both the view model and the QML view, so releasing the controller takes down all of them.
 */
#include "app/setup/PlatformWindowController.h"

#include "app/setup/PlatformSelectorVM.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickWidget>

namespace velmora {

namespace {
// The one guide window; it lives until it is closed.
std::unique_ptr<PlatformWindowController>& openGuide() {
    static std::unique_ptr<PlatformWindowController> guide;
    return guide;
}

class GuideWindow : public platform::Window {
public:
    using platform::Window::Window;

protected:
    // The reset is queued because it destroys this very window; done directly, it would free the
    // object while its own close handler is still running.
    void closeEvent(QCloseEvent* event) override {
        platform::Window::closeEvent(event);
        // Closed windows are let go of on the next turn of the loop, with their pages and players.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { openGuide().reset(); }, Qt::QueuedConnection);
    }
};
} // namespace

PlatformWindowController::PlatformWindowController()
    : window_(std::make_unique<GuideWindow>()), selector_(new PlatformSelectorVM(window_.get())),
      quick_(new QQuickWidget(window_.get())) {
    window_->setObjectName(QStringLiteral("platformWindow"));
    window_->setWindowTitle(QStringLiteral("VELMORA CAMERA guides"));
    quick_->setObjectName(QStringLiteral("platformSelector"));
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    // The context property is set before setSource(), so the page's bindings find `selector` when
    // they are first evaluated.
    quick_->rootContext()->setContextProperty(QStringLiteral("selector"), selector_);
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/PlatformSelectorUIView.qml")));
    window_->setCentralWidget(quick_);
    window_->setFixedSize(selector_->selectorWidth(), selector_->selectorHeight() + 30);
    platform::Application::shared().manageWindow(window_.get());
    window_->center();
}

PlatformWindowController::~PlatformWindowController() = default;

// Null before the first showTutorial() and again once a closed guide has been released.
PlatformWindowController* PlatformWindowController::openController() {
    return openGuide().get();
}

PlatformWindowController* PlatformWindowController::showTutorial() {
    auto& guide = openGuide();
    // A visible guide is returned as it stands, without being rebuilt. One that exists but is
    // hidden falls through and is replaced, the old controller being destroyed by the assignment.
    if (guide && guide->window()->isVisible())
        return guide.get();
    guide = std::make_unique<PlatformWindowController>();
    guide->window()->makeKeyAndOrderFront();
    platform::Application::shared().activateIgnoringOtherApps();
    platform::UserDefaults::standard().set("didReadInstructions", true);
    return guide.get();
}

} // namespace velmora
