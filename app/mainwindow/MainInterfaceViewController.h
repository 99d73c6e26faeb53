#pragma once

#include "app/catalogue/ProductsVM.h"
#include "app/core/AppVersionCheck.h"
#include "app/mainwindow/MainInterfaceView.h"
#include "app/mainwindow/MainVM.h"
#include "platform/appkit/Window.h"

#include <QPointer>
#include <QWidget>

namespace velmora {

// Content controller of the main window: hosts the page host and makes the main window hide instead of
// closing, and switch the application to an accessory while it is not the main window.
class MainInterfaceViewController : public QWidget, public platform::WindowDelegate {
    Q_OBJECT
public:
    explicit MainInterfaceViewController(MainVM* viewModel, QWidget* parent = nullptr);
    ~MainInterfaceViewController() override;

    MainVM* viewModel() const { return viewModel_; }
    MainInterfaceView* mainInterfaceView() const { return mainInterfaceView_; }
    // The catalogue of looks whose pick the web camera wears.
    ProductsVM* productsVM() const { return productsVM_; }
    QWidget* hostVersionView() const { return versionCheck_ ? versionCheck_->hostVersionView() : nullptr; }

    void viewDidAppear();
    void checkAppVersion();
    void versionUpdateAction();
    void deminiaturizeIfNeeded();
    void hideMainInterface();

    // platform::WindowDelegate
    bool windowShouldClose() override;
    void windowDidResignMain() override;
    void windowDidMiniaturize() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    platform::Window* window() const;

    QPointer<MainVM> viewModel_;
    QPointer<MainInterfaceView> mainInterfaceView_;
    QPointer<ProductsVM> productsVM_;
    QPointer<AppVersionCheck> versionCheck_;
    bool appeared_ = false;
};

} // namespace velmora
