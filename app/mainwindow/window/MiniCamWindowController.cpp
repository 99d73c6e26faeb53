/*
 * Parks the page's web view in a one-point window. Session signals drive it: a show request builds
 * the shared controller on first use, shows the window, then reparents the web view into its
 * content, while a close request only hides the window. A click on the button covering the content
 * posts a notification and moves nothing itself, so the page stays a child here until other code
 * reparents it or the content is destroyed.
 */
#include "app/mainwindow/window/MiniCamWindowController.h"

#include "app/core/rest/UserSessionManager.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace velmora {

MiniCamViewController::MiniCamViewController(QWidget* parent)
    : QWidget(parent), restoreButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("miniCamViewController"));
    setAccessibleName(QStringLiteral("Mini camera"));
    restoreButton_->setObjectName(QStringLiteral("restoreButton"));
    restoreButton_->setText(QString());
    restoreButton_->setAccessibleName(QStringLiteral("Restore main window"));
    restoreButton_->setFlat(true);
    restoreButton_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    restoreButton_->setGeometry(rect());
    connect(restoreButton_, &QPushButton::clicked, this, &MiniCamViewController::restoreMainWindow);
}

MiniCamViewController::~MiniCamViewController() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // The page view belongs to the run, not to this window: it must outlive it.
    if (webView_ && webView_->parentWidget() == this)
        webView_->setParent(nullptr);
}

void MiniCamViewController::setWebView(QWidget* webView) {
    webView_ = webView;
    if (!webView)
        return;
    // Read before the reparenting and applied again after it: a 1280 by 720 page keeps that size
    // and is merely clipped by the one-point window.
    const QSize size = webView->size();
    webView->setParent(this);
    webView->resize(size);
    webView->move(0, 0);
    // Qt hides a widget when its parent changes, so the page must be shown again. The stacking
    // calls then keep the button above it to receive the clicks.
    webView->show();
    webView->lower();
    restoreButton_->raise();
}

void MiniCamViewController::restoreMainWindow() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::deminiaturizeIfNeeded);
}

void MiniCamViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    restoreButton_->setGeometry(rect());
}

namespace {
std::unique_ptr<MiniCamWindowController>& sharedSlot() {
    static std::unique_ptr<MiniCamWindowController> slot;
    return slot;
}
} // namespace

MiniCamWindowController::MiniCamWindowController() {
    window_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                     Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window_->setObjectName(QStringLiteral("miniCamWindow"));
    window_->setWindowTitle(QStringLiteral("Mini camera"));
    window_->setAccessibleName(QStringLiteral("Mini camera"));
    // Showing the window must not take activation from the application the user is working in.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new MiniCamViewController(window_.get());
    layout->addWidget(content_);
    windowDidLoad();
}

MiniCamWindowController::~MiniCamWindowController() = default;

MiniCamWindowController& MiniCamWindowController::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<MiniCamWindowController>();
        // Windows must go while the application object still exists.
        qAddPostRoutine([] { sharedSlot().reset(); });
    }
    return *slot;
}

// Looks without creating, unlike shared(), which would build the window just to answer.
bool MiniCamWindowController::exists() {
    return sharedSlot() != nullptr;
}

void MiniCamWindowController::connectToSession() {
    static bool connected = false;
    if (connected)
        return;
    // Without this flag a second call would connect the handlers again, and each request would run
    // them twice.
    connected = true;
    auto& session = UserSessionManager::shared();
    QObject::connect(&session, &UserSessionManager::miniCamWindowRequested, &session, [](QWidget* webView) {
        auto& controller = shared();
        controller.showWindow();
        if (controller.contentViewController())
            controller.contentViewController()->setWebView(webView);
    });
    QObject::connect(&session, &UserSessionManager::miniCamWindowCloseRequested, &session,
                     [] { shared().close(); });
}

QRect MiniCamWindowController::frameOnScreen(const QRect& screenGeometry) {
    // The position is given from the bottom-left corner; Qt counts from the top-left.
    const int x = screenGeometry.left() + 1269;
    // On a 1920 by 1080 screen at the origin this gives 1080 - 647 - 1 = 432. The extra 1 is the
    // window's own height, which leaves its bottom edge 647 above the screen's.
    const int y = screenGeometry.top() + screenGeometry.height() - 647 - 1;
    return QRect(x, y, 1, 1);
}

void MiniCamWindowController::windowDidLoad() {
    // Stands in when Qt reports no primary screen, so the position can still be worked out.
    QRect screen(0, 0, 1920, 1080);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    const QRect frame = frameOnScreen(screen);
    window_->setFixedSize(frame.size());
    window_->move(frame.topLeft());
    // On every workspace: the page keeps rendering whichever workspace is shown.
    platform::Application::setJoinsAllSpaces(window_.get());
    platform::Application::setCanHide(window_.get(), false);
}

void MiniCamWindowController::showWindow() {
    window_->show();
}

void MiniCamWindowController::close() {
    // The window and its content survive, so the next show request reuses them.
    window_->hide();
}

} // namespace velmora
