/*
 * Ties the main window's life cycle to the page host, the product catalogue and the version check.
 * The first show event runs viewDidAppear, which makes this object the window's delegate, reloads
 * the catalogue and schedules two delayed checks. Menu actions are not called directly but posted
 * as notifications, which the hosted MainInterfaceView receives. As window delegate it answers a
 * close request by hiding the application, so the page and its state survive.
 */
#include "app/mainwindow/MainInterfaceViewController.h"

#include "app/catalogue/ProductsService.h"
#include "app/core/DeviceService.h"
#include "app/core/Networker.h"
#include "app/core/ShellServices.h"
#include "app/core/TopMenuItem.h"
#include "platform/appkit/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QVBoxLayout>

namespace velmora {

using namespace std::chrono_literals;

MainInterfaceViewController::MainInterfaceViewController(MainVM* viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    setObjectName("mainInterfaceViewController");
    // Reparenting hands the view model's ownership to this widget, which deletes it along with its
    // other children.
    if (viewModel)
        viewModel->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mainInterfaceView_ = new MainInterfaceView(this);
    layout->addWidget(mainInterfaceView_);

    productsVM_ = new ProductsVM(std::make_shared<ProductsService>(std::make_shared<Networker>()), this);

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        contract::notification::setFirstProductAsSelected, this, [this](const platform::Notification& n) {
            if (!productsVM_)
                return;
            const auto* lens = platform::objectAs<QString>(n);
            // A notification without a string object asks for the first product with no name
            // given.
            productsVM_->onSetFirstProductAsSelected(lens ? std::optional<QString>(*lens) : std::nullopt);
        });
    center.addObserver(contract::notification::deminiaturizeIfNeeded, this,
                       [this](const platform::Notification&) { deminiaturizeIfNeeded(); });
    center.addObserver(contract::notification::willHideMainInterface, this,
                       [this](const platform::Notification&) { hideMainInterface(); });
}

MainInterfaceViewController::~MainInterfaceViewController() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // The delegate is cleared only while it is still this object, so one that another object has
    // set since is kept, and the window is not left pointing at a destroyed controller.
    if (auto* w = window(); w && w->delegate() == this)
        w->setDelegate(nullptr);
}

// Null when the top-level widget is not a platform::Window, for example while this widget has not
// been placed in one; callers must test it.
platform::Window* MainInterfaceViewController::window() const {
    return qobject_cast<platform::Window*>(QWidget::window());
}

void MainInterfaceViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again, such as after hiding; the flag
    // keeps the reload and the timers to the first one.
    if (!appeared_) {
        appeared_ = true;
        viewDidAppear();
    }
}

void MainInterfaceViewController::viewDidAppear() {
    if (auto* w = window())
        w->setDelegate(this);
    // The catalogue's ALL tab starts with a forced reload.
    if (productsVM_)
        productsVM_->checkProductStoreAndFetch(TabType::explore, ProductLoadingType::forceReload);
    // The widget may be destroyed before the 8 or 15 seconds are over; the guarded pointer then
    // reads null and the blocks do nothing.
    QPointer<MainInterfaceViewController> self(this);
    platform::DispatchQueue::main().asyncAfter(8s, [self] {
        // The extension's state is read when the delay ends, not when it starts, so an extension
        // that became active meanwhile is not installed again.
        if (self && !DeviceService::extensionIsActive())
            platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection,
                                                               TopMenuItem::installExtension);
    });
    platform::DispatchQueue::main().asyncAfter(15s, [self] {
        if (self)
            self->checkAppVersion();
    });
}

void MainInterfaceViewController::checkAppVersion() {
    if (!viewModel_ || !viewModel_->userService())
        return;
    // The checker is created on the first call and reused, which keeps updateRequested connected
    // just once; the service it takes by reference was tested above.
    if (!versionCheck_) {
        versionCheck_ = new AppVersionCheck(*viewModel_->userService(), this, {}, this);
        connect(versionCheck_, &AppVersionCheck::updateRequested, this,
                &MainInterfaceViewController::versionUpdateAction);
    }
    versionCheck_->checkAppVersion();
}

void MainInterfaceViewController::versionUpdateAction() {
    // Both flags are set before the post, so whoever handles the uninstall request can already
    // read that an update is behind it.
    if (mainInterfaceView_) {
        mainInterfaceView_->willUninstall = true;
        mainInterfaceView_->mustUpdateToNewVersion = true;
    }
    platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection,
                                                       TopMenuItem::uninstallExtension);
}

void MainInterfaceViewController::deminiaturizeIfNeeded() {
    auto* w = window();
    if (!w)
        return;
    // A miniaturized window is restored first, then the application is activated and the window
    // brought to the front.
    if (w->isMiniaturized())
        w->deminiaturize();
    platform::Application::shared().activateIgnoringOtherApps();
    w->makeKeyAndOrderFront();
}

void MainInterfaceViewController::hideMainInterface() {
    Log::report("MainInterfaceViewController", "hideMainInterface()",
                {"main interface hidden; the page keeps running"});
}

bool MainInterfaceViewController::windowShouldClose() {
    platform::Application::shared().hide();
    // False refuses the close: the window object stays alive and can be shown again.
    return false;
}

void MainInterfaceViewController::windowDidResignMain() {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
}

void MainInterfaceViewController::windowDidMiniaturize() {
    // Returns the application to a regular one, as losing main status may have made it an
    // accessory, which on macOS has no Dock icon.
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
    hideMainInterface();
}

} // namespace velmora
