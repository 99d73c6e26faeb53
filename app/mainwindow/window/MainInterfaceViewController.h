#pragma once

#include "app/account/LoginProtocol.h"
#include "app/account/LoginView.h"
#include "app/account/ProfileProtocol.h"
#include "app/catalogue/details/ProductDetailsDelegate.h"
#include "app/catalogue/list/LooksProtocol.h"
#include "app/catalogue/list/ProductsVM.h"
#include "app/gallery/GalleryDelegate.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "app/mainwindow/menu/SideMenuView.h"
#include "app/mainwindow/version/AppVersionCheck.h"
#include "app/mainwindow/window/MainInterfaceDelegate.h"
#include "app/mainwindow/window/MainInterfaceView.h"
#include "app/mainwindow/window/MainVM.h"
#include "app/mainwindow/window/SettingsNotice.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>

namespace velmora {

// Content controller of the main window: the camera area on the left, the side menu on the right, the
// sign-in, details and profile panels that slide in over the side menu, and the progress sheet. It hands
// the page to the one-point mini-camera window while the main window is away and takes it back, hides
// the application instead of closing, and keeps the signed-in session alive.
class MainInterfaceViewController : public QWidget,
                                    public platform::WindowDelegate,
                                    public LooksProtocol,
                                    public MainInterfaceDelegate,
                                    public ProductDetailsDelegate,
                                    public LoginProtocol,
                                    public ProfileProtocol,
                                    public GalleryDelegate {
    Q_OBJECT
public:
    static constexpr int sideMenuWidth = 434;
    // The camera area's least width at which the capture bar's controls stand apart.
    static constexpr int minimumCameraAreaWidth = 480;
    static constexpr int minimumHeight = 480;

    explicit MainInterfaceViewController(MainVM* viewModel, QWidget* parent = nullptr);
    ~MainInterfaceViewController() override;

    MainVM* viewModel() const { return viewModel_; }
    MainInterfaceView* mainInterfaceView() const { return mainInterfaceView_; }
    SideMenuView* sideMenu() const { return sideMenu_; }
    LoginView* loginView() const { return loginView_; }
    QWidget* productDetailsView() const { return productDetailsView_; }
    QWidget* profileView() const { return profileView_; }
    SmallProgressViewController* progressViewController() const { return progressViewController_; }
    // The notice of missing settings, while velmora.conf lacks any.
    SettingsNotice* settingsNotice() const { return settingsNotice_; }
    // The view model of the catalogue screen on show, when one is.
    ProductsVM* productsVM() const;
    QWidget* hostVersionView() const { return versionCheck_ ? versionCheck_->hostVersionView() : nullptr; }
    // The keep-alive's token check is running.
    bool keepAliveTicking() const { return keepAliveTimer_ != nullptr; }
    bool loginViewIsUp() const { return sideMenu_ && sideMenu_->isHidden(); }

    // The extension check and the version check run this long after the view comes on screen (8 s and
    // 15 s); tests shorten both, keeping their order.
    struct StartupCheckDelays {
        std::chrono::milliseconds extension{8000};
        std::chrono::milliseconds version{15000};
    };
    static void setStartupCheckDelays(StartupCheckDelays delays);
    static StartupCheckDelays startupCheckDelays();

    void viewDidAppear();
    void checkAppVersion();
    void versionUpdateAction();
    void installExtensionIfNeeded();
    void deminiaturizeIfNeeded();
    void hideMainInterface();
    void restoreMainInterface();
    void toggleCloseButon(const std::any& object);
    // Another workspace is shown: the page goes to the mini-camera window unless this application is in
    // front there.
    void activeSpaceDidChange();

    // Session keep-alive.
    void userFetched(bool fetched);
    void userRefetched(bool fetched);

    // Panels and the progress sheet.
    void addLoginView(bool canClose = true) override;
    void showProfile() override;
    void showProductDetails(const StoreProductModel& product) override;
    void closeProductDetails() override;
    void closeLoginView() override;
    // Closes the panel on top (details, profile, sign-in) as its close button does; false when none is.
    bool closeTopPanel();
    // The panel or sheet on top of the window, which keeps the keyboard while it is open; null when none is.
    QWidget* topPanel() const;
    void loginSucceeded() override;
    void loginFinished(bool fetched);
    void toggleProgressWindow(const platform::Notification& notification);
    void showProgressWindow(const std::optional<QString>& text);
    void closeProgressWindow();

    // ProfileProtocol
    QString promptWalletAddress() override;
    void startAttachWallet(const QString& address) override;
    void startDetachWallet() override;
    void postSignOutUpdates() override;

    // platform::WindowDelegate
    bool windowShouldClose() override;
    void windowDidResignMain() override;
    void windowDidBecomeMain() override;
    void windowDidMiniaturize() override;
    void windowDidEndLiveResize() override;
    void windowOcclusionStateChanged(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::Window* window() const;
    void layoutPanels();
    void slideLoginView(int toTop, std::function<void()> completion);
    void addMainInterfaceView();

    QPointer<MainVM> viewModel_;
    QPointer<MainInterfaceView> mainInterfaceView_;
    QPointer<SideMenuView> sideMenu_;
    QPointer<LoginView> loginView_;
    QPointer<QWidget> productDetailsView_;
    QPointer<QWidget> profileView_;
    QPointer<SmallProgressViewController> progressViewController_;
    QPointer<SettingsNotice> settingsNotice_;
    QPointer<AppVersionCheck> versionCheck_;
    QPointer<QTimer> keepAliveTimer_;
    QPointer<QVariantAnimation> loginAnimation_;
    int loginTop_ = 0;
    // Flips on every workspace change with another application in front, full screen or not.
    bool otherAppEnteredFullScreen_ = false;
};

} // namespace velmora
