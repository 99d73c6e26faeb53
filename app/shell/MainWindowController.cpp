#include "app/shell/MainWindowController.h"

#include "app/account/UserService.h"
#include "app/core/logging/BundleInfo.h"
#include "app/core/rest/Networker.h"
#include "app/shell/AppDelegate.h"
#include "platform/appkit/Application.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

namespace velmora {

MainWindowController::MainWindowController() {
    auto networker = std::make_shared<Networker>();
    auto* viewModel = new MainVM(std::make_shared<UserService>(networker));
    auto* content = new MainInterfaceViewController(viewModel);
    mainInterfaceViewController_ = content;

    // The screen's visible area (work area minus panels); 1280 by 720 without a screen.
    QRect available(0, 0, 1280, 720);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();

    contentWindow_ = std::make_unique<platform::Window>();
    contentWindow_->setObjectName("mainWindow");
    // The title bar shows no title; the name is for the task bar and the window list.
    contentWindow_->setWindowTitle(appDisplayName());
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->installMainMenu(contentWindow_->menuBar());
    contentWindow_->setCentralWidget(content);
    platform::Application::shared().manageWindow(contentWindow_.get());

    // Resizable down to what keeps the side menu and the capture bar whole; it opens filling the visible
    // area, title bar included (the frame is fitted in once the window manager has put it on).
    contentWindow_->setResizable(true);
    contentWindow_->setMinimumSize(QSize(MainInterfaceViewController::sideMenuWidth +
                                             MainInterfaceViewController::minimumCameraAreaWidth,
                                         MainInterfaceViewController::minimumHeight)
                                       .boundedTo(available.size()));
    contentWindow_->resize(available.size());
    contentWindow_->fitFrameInto(available);
    contentWindow_->center();
    contentWindow_->makeKeyAndOrderFront();
}

MainWindowController::~MainWindowController() = default;

} // namespace velmora
