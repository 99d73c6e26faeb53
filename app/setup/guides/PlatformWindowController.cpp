#include "app/setup/guides/PlatformWindowController.h"

#include "app/core/views/QuickContentVisibility.h"
#include "app/setup/guides/PlatformSelectorVM.h"
#include "platform/appkit/Application.h"
#include "platform/avfoundation/MediaPlayer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QShortcut>

namespace velmora {

namespace {
// The one guide window; it lives until it is closed. Not a static object: nothing of it may be destroyed
// after the application object is gone.
PlatformWindowController*& openGuide() {
    static PlatformWindowController* guide = nullptr;
    return guide;
}

void releaseGuide() {
    delete openGuide();
    openGuide() = nullptr;
}

class GuideWindow : public platform::Window {
public:
    using platform::Window::Window;

protected:
    void closeEvent(QCloseEvent* event) override {
        platform::Window::closeEvent(event);
        // Closed windows are let go of on the next turn of the loop, with their pages and players.
        platform::DispatchQueue::main().async([] { releaseGuide(); });
    }
};
} // namespace

PlatformWindowController::PlatformWindowController()
    : selectorOwner_(std::make_unique<PlatformSelectorVM>()), window_(std::make_unique<GuideWindow>()),
      selector_(selectorOwner_.get()), quick_(new QQuickWidget(window_.get())) {
    window_->setObjectName(QStringLiteral("platformWindow"));
    window_->setWindowTitle(QStringLiteral("VELMORA CAMERA guides"));
    // A dialog over the main window: closed, the guides leave the keyboard to it, not to the program used
    // before.
    window_->setWindowFlag(Qt::Dialog);
    quick_->setObjectName(QStringLiteral("platformSelector"));
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick_->rootContext()->setContextProperty(QStringLiteral("selector"), selector_);
    platform::MediaPlayer::registerQmlType();
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/PlatformSelectorUIView.qml")));
    followWidgetVisibility(quick_);
    window_->setCentralWidget(quick_);
    // Escape puts the guides away, as the title bar's close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    escape->setObjectName(QStringLiteral("closeGuidesShortcut"));
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window_.get(), &QWidget::close);
    platform::MediaPlayer::pauseWhileHidden(window_.get(), quick_->rootObject());
    window_->setFixedSize(selector_->selectorWidth(), selector_->selectorHeight() + 30);
    platform::Application::shared().manageWindow(window_.get());
    window_->center();
}

PlatformWindowController::~PlatformWindowController() = default;

PlatformWindowController* PlatformWindowController::openController() {
    return openGuide();
}

PlatformWindowController* PlatformWindowController::showTutorial() {
    PlatformWindowController*& guide = openGuide();
    if (guide && guide->window()->isVisible())
        return guide;
    delete guide;
    guide = new PlatformWindowController();
    guide->window()->makeKeyAndOrderFront();
    platform::Application::shared().activateIgnoringOtherApps();
    platform::UserDefaults::standard().set("didReadInstructions", true);
    return guide;
}

} // namespace velmora
