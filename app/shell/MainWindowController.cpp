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

    QSize size(1280, 720);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = screen->availableGeometry().size();

    contentWindow_ = std::make_unique<platform::Window>();
    contentWindow_->setObjectName("mainWindow");
    // The title bar shows no title; the name is for the task bar and the window list.
    contentWindow_->setWindowTitle(appDisplayName());
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->installMainMenu(contentWindow_->menuBar());
    contentWindow_->setCentralWidget(content);
    contentWindow_->resize(size);
    contentWindow_->center();
    platform::Application::shared().manageWindow(contentWindow_.get());

    // The user cannot resize the main window; it can still be miniaturized and closed.
    contentWindow_->setResizable(false);
    contentWindow_->center();
    contentWindow_->makeKeyAndOrderFront();
}

MainWindowController::~MainWindowController() = default;

} // namespace velmora
