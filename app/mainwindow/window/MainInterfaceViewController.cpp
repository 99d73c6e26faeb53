/*
 * Holds the main window's content together: the camera area on the left, the side menu on the
 * right, and the sign-in, product and profile panels that cover the menu. layoutPanels() sets
 * their geometry, so code that adds or moves a panel stores its pointer or top edge first and then
 * calls it. Requests come in as delegate calls and notifications, and window events decide whether
 * the camera page stays here or goes to the mini-camera window. The user is fetched at the start,
 * with one token refresh and one more try on failure. Delayed work checks through a guarded
 * pointer that the controller still exists.
 */
#include "app/mainwindow/window/MainInterfaceViewController.h"

#include "app/account/LoginService.h"
#include "app/account/ProfileView.h"
#include "app/account/WalletAddress.h"
#include "app/catalogue/details/ProductDetailsView.h"
#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/TokensManager.h"
#include "app/core/rest/TopMenuItem.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/views/KeyboardCycle.h"
#include "app/core/views/PanelStacking.h"
#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryService.h"
#include "app/gallery/GalleryView.h"
#include "app/mainwindow/window/MiniCamWindowController.h"
#include "app/setup/extension/CameraExtensionService.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/ActiveSpace.h"
#include "platform/appkit/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

using namespace std::chrono_literals;

namespace {
// Where the sign-in panel's top edge rests once it has slid in; its other end is the window's
// height, just below the bottom edge.
constexpr int loginTopMargin = 20;
constexpr int detailsTopMargin = 20;
// Length of the sign-in slide, and also the wait in showProfile() before the notification is
// posted.
constexpr int slideMs = 250;
} // namespace

MainInterfaceViewController::MainInterfaceViewController(MainVM* viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    setObjectName("mainInterfaceViewController");
    // The controller takes ownership of the view model. Null is accepted, and then no user is
    // fetched and no version is checked.
    if (viewModel)
        viewModel->setParent(this);
    // The sign-in panel is made once and only shown and hidden afterwards, unlike the product and
    // profile panels, which are made on request.
    loginView_ = new LoginView(std::make_shared<LoginService>(std::make_shared<Networker>()), this);
    loginView_->setObjectName(QStringLiteral("loginView"));
    loginView_->hide();

    // loadView: the side menu on the right; viewDidLoad: observers, then the camera area on the left.
    sideMenu_ = new SideMenuView(this, this, this);
    // Each call makes a new gallery with its own view model and service.
    sideMenu_->setGalleryFactory([this](QWidget* parent) -> QWidget* {
        auto* gallery = new GalleryView(new GalleryVM(std::make_shared<GalleryService>(), this), parent);
        gallery->setObjectName(QStringLiteral("galleryView"));
        return gallery;
    });

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(contract::notification::toggleProgressWindow, this,
                       [this](const platform::Notification& n) { toggleProgressWindow(n); });
    center.addObserver(contract::notification::addLoginView, this, [this](const platform::Notification& n) {
        // A notification without a bool opens a panel that can be closed.
        const bool* canClose = platform::objectAs<bool>(n);
        addLoginView(canClose ? *canClose : true);
    });
    // The raw object is passed on, and toggleCloseButon() checks its type itself.
    center.addObserver(contract::notification::toggleCloseButton, this,
                       [this](const platform::Notification& n) { toggleCloseButon(n.object); });
    center.addObserver(contract::notification::willHideMainInterface, this,
                       [this](const platform::Notification&) { hideMainInterface(); });
    center.addObserver(contract::notification::didRestoreMainInterface, this,
                       [this](const platform::Notification&) { restoreMainInterface(); });
    connect(&platform::ActiveSpace::shared(), &platform::ActiveSpace::activeSpaceDidChange, this,
            &MainInterfaceViewController::activeSpaceDidChange);
    center.addObserver(contract::notification::deminiaturizeIfNeeded, this,
                       [this](const platform::Notification&) { deminiaturizeIfNeeded(); });
    MiniCamWindowController::connectToSession();
    addMainInterfaceView();
    // Escape puts away the panel on top, as its close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("closePanelShortcut"));
    // Window scope lets Escape work wherever the focus is in this window, not just when this
    // widget has it.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &MainInterfaceViewController::closeTopPanel);
    // Tab goes round the window's controls, or the open panel's.
    new KeyboardCycle(
        this, [this] { return topPanel(); }, this);
    // Told once, where the person looks: a dark, empty window says nothing about a missing file.
    settingsNotice_ = SettingsNotice::createIfNeeded(this);
    // The layout done with the camera area ran before the notice existed, so the notice needs
    // another one to get its place.
    if (settingsNotice_)
        layoutPanels();

    // The session keep-alive starts with the controller.
    QPointer<MainInterfaceViewController> self(this);
    // The answer may come after the controller is gone, so it is checked before userFetched()
    // runs.
    if (viewModel_)
        viewModel_->fetchUser([self](bool fetched) {
            if (self)
                self->userFetched(fetched);
        });
}

MainInterfaceViewController::~MainInterfaceViewController() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // The window can outlive this controller, so it must not keep the pointer. The pointer is
    // cleared only if it is still this one, as another delegate may have been set since.
    if (auto* w = window(); w && w->delegate() == this)
        w->setDelegate(nullptr);
    // Panels that hold this controller as their delegate go first.
    delete productDetailsView_;
    delete profileView_;
    delete loginView_;
    delete sideMenu_;
}

// The delegate link lets the camera area's settingsTap() reach showProfile() and addLoginView()
// here.
void MainInterfaceViewController::addMainInterfaceView() {
    mainInterfaceView_ = new MainInterfaceView(this);
    mainInterfaceView_->delegate = this;
    layoutPanels();
}

// Hides QWidget::window() and gives null when the top-level widget is not a platform window, so
// callers test the result. Code that wants the plain widget names QWidget::window() in full.
platform::Window* MainInterfaceViewController::window() const {
    return qobject_cast<platform::Window*>(QWidget::window());
}

// Null unless the side menu's current content is the product list.
ProductsVM* MainInterfaceViewController::productsVM() const {
    auto* screen = sideMenu_ ? qobject_cast<ProductsView*>(sideMenu_->content()) : nullptr;
    return screen ? screen->viewModel() : nullptr;
}

void MainInterfaceViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system; only a show made by the application
    // itself counts as an appearance.
    if (!event->spontaneous())
        viewDidAppear();
}

void MainInterfaceViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanels();
}

// Safe to call at any time in the controller's life, since each part is tested before it is
// placed.
void MainInterfaceViewController::layoutPanels() {
    const int w = width();
    const int h = height();
    // The panels keep their width; on a small screen they give up some, so the camera area keeps room.
    const int panelWidth = std::min(sideMenuWidth, w * 9 / 20);
    // In a window 1000 wide the panels get at most 1000 * 9 / 20 = 450, so the camera area keeps
    // at least 550.
    const int panelX = w - panelWidth;
    if (mainInterfaceView_)
        mainInterfaceView_->setGeometry(0, 0, std::max(0, panelX), h);
    if (sideMenu_)
        sideMenu_->setGeometry(panelX, 0, panelWidth, h);
    if (settingsNotice_) {
        const int noticeWidth = std::max(0, panelX);
        // A widget without a height that depends on its width answers -1 here, and then its size
        // hint decides. The notice covers the top of the camera area only.
        const int fitted = settingsNotice_->heightForWidth(noticeWidth);
        settingsNotice_->setGeometry(0, 0, noticeWidth,
                                     fitted > 0 ? fitted : settingsNotice_->sizeHint().height());
        settingsNotice_->raise();
    }
    // Only a visible sign-in panel is placed, with its top at loginTop_, which the slide changes
    // step by step. In a window 800 high a top of 20 leaves 780 for the panel.
    if (loginView_ && loginView_->isVisible())
        loginView_->setGeometry(panelX, loginTop_, panelWidth, std::max(0, h - loginTop_));
    if (productDetailsView_)
        productDetailsView_->setGeometry(panelX, detailsTopMargin, panelWidth, h - detailsTopMargin);
    // The profile reaches the window's top edge (under the title bar where the title bar is drawn inside).
    if (profileView_)
        profileView_->setGeometry(panelX, 0, panelWidth, h);
}

namespace {
// One set of delays is shared by all controllers of the process.
MainInterfaceViewController::StartupCheckDelays& checkDelays() {
    static MainInterfaceViewController::StartupCheckDelays delays;
    return delays;
}
} // namespace

// New delays count from the next viewDidAppear(); checks already queued keep the ones they were
// queued with.
void MainInterfaceViewController::setStartupCheckDelays(StartupCheckDelays delays) {
    checkDelays() = delays;
}

MainInterfaceViewController::StartupCheckDelays MainInterfaceViewController::startupCheckDelays() {
    return checkDelays();
}

void MainInterfaceViewController::viewDidAppear() {
    // By the time of a show the view sits in its window, so the window can be given its delegate
    // here.
    if (auto* w = window())
        w->setDelegate(this);
    // Both checks run again each time the window comes back on screen: an extension removed or a version
    // published meanwhile is noticed on the next return.
    QPointer<MainInterfaceViewController> self(this);
    const StartupCheckDelays delays = startupCheckDelays();
    platform::DispatchQueue::main().asyncAfter(delays.extension, [self] {
        if (self)
            self->installExtensionIfNeeded();
    });
    platform::DispatchQueue::main().asyncAfter(delays.version, [self] {
        if (self)
            self->checkAppVersion();
    });
}

// Does not install by itself: it posts the same notification as the menu item, and the camera
// area's handleTopMenuSelection() starts the installation. Nothing happens while the extension is
// active.
void MainInterfaceViewController::installExtensionIfNeeded() {
    if (DeviceService::extensionIsActive())
        return;
    // Installed and running, its camera only not on PipeWire yet (PipeWire not up, or the extension still
    // connecting): another install would relaunch the application again and again and change nothing.
    if (CameraExtensionService::bundledExtensionRuns()) {
        Log::console(QStringLiteral("The camera extension runs; its camera shows once PipeWire takes it"));
        return;
    }
    platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection,
                                                       TopMenuItem::installExtension);
}

void MainInterfaceViewController::checkAppVersion() {
    if (!viewModel_ || !viewModel_->userService())
        return;
    // The checker is made on the first call and then reused. Making one on each return of the
    // window would leave several connected, each with a sheet of its own.
    if (!versionCheck_) {
        // The empty version makes the checker use this build's own, and the sheet covers this
        // whole view.
        versionCheck_ = new AppVersionCheck(*viewModel_->userService(), this, {}, this);
        connect(versionCheck_, &AppVersionCheck::updateRequested, this,
                &MainInterfaceViewController::versionUpdateAction);
    }
    versionCheck_->checkAppVersion();
}

void MainInterfaceViewController::versionUpdateAction() {
    // Both flags are set before the notification goes out, because its handler in the camera area
    // copies mustUpdateToNewVersion to the extension actions before it starts the removal.
    if (mainInterfaceView_) {
        mainInterfaceView_->willUninstall = true;
        mainInterfaceView_->mustUpdateToNewVersion = true;
    }
    platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection,
                                                       TopMenuItem::uninstallExtension);
}

// Session keep-alive -------------------------------------------------------------------------------------

void MainInterfaceViewController::userFetched(bool fetched) {
    // A success starts the keep-alive once and announces the sign-in. A failure leads to one token
    // refresh and one more fetch, whose result goes to userRefetched().
    if (fetched) {
        if (!keepAliveTimer_) {
            // The timer belongs to the application and its callback uses nothing of this
            // controller, so it can go on after the controller is deleted.
            keepAliveTimer_ = new QTimer(qApp);
            keepAliveTimer_->setInterval(5000);
            // Every five seconds the token manager is asked to refresh, which it is to do only for
            // an expired token.
            QObject::connect(keepAliveTimer_, &QTimer::timeout, keepAliveTimer_,
                             [] { TokensManager::shared().refreshTokenIfExpired(); });
            keepAliveTimer_->start();
        }
        platform::NotificationCenter::defaultCenter().post(contract::notification::loginUpdate);
        return;
    }
    QPointer<MainInterfaceViewController> self(this);
    TokensManager::shared().refreshToken([self](bool refreshed) {
        // A refused refresh ends the attempt here without a loginUpdate notification.
        if (!self || !refreshed || !self->viewModel_)
            return;
        self->viewModel_->fetchUser([self](bool again) {
            if (self)
                self->userRefetched(again);
        });
    });
}

// Unlike the first attempt, this one posts loginUpdate even when the fetch failed again, and there
// is no third try.
void MainInterfaceViewController::userRefetched(bool fetched) {
    // The timer may already run from an earlier success, and a second one would double the refresh
    // checks.
    if (fetched && !keepAliveTimer_) {
        keepAliveTimer_ = new QTimer(qApp);
        keepAliveTimer_->setInterval(5000);
        QObject::connect(keepAliveTimer_, &QTimer::timeout, keepAliveTimer_,
                         [] { TokensManager::shared().refreshTokenIfExpired(); });
        keepAliveTimer_->start();
    }
    platform::NotificationCenter::defaultCenter().post(contract::notification::loginUpdate);
}

// The page between the camera area and the mini-camera window ------------------------------------------

void MainInterfaceViewController::deminiaturizeIfNeeded() {
    auto* w = window();
    if (!w)
        return;
    // The window is restored first, then brought to the front and the application activated, and
    // last the page is taken back into the camera area.
    if (w->isMiniaturized())
        w->deminiaturize();
    w->makeKeyAndOrderFront();
    platform::Application::shared().activateIgnoringOtherApps();
    if (mainInterfaceView_ && mainInterfaceView_->webView)
        mainInterfaceView_->webView->reattachWebView();
}

void MainInterfaceViewController::hideMainInterface() {
    // While the application quits, no mini-camera window may come up. Without a page there is
    // nothing to hand over.
    if (platform::Application::shared().isTerminating() || !mainInterfaceView_ ||
        !mainInterfaceView_->webView)
        return;
    WebView* camera = mainInterfaceView_->webView;
    NoScrollWebView* page = camera->pageView();
    // A page whose parent is not the camera view has already been moved out. Several events lead
    // here, such as minimising and a change of space, and this test makes a repeated call do
    // nothing.
    if (!page || page->parentWidget() != camera)
        return;
    auto& session = UserSessionManager::shared();
    // The session gets the page before the mini-camera window is asked for, so the window can find
    // it there.
    session.webView = page;
    session.showMiniCamWindow();
}

// The way back from hideMainInterface(): the camera view takes its page in again.
void MainInterfaceViewController::restoreMainInterface() {
    if (mainInterfaceView_ && mainInterfaceView_->webView)
        mainInterfaceView_->webView->reattachWebView();
}

void MainInterfaceViewController::toggleCloseButon(const std::any& object) {
    // True means hide, so the window becomes closable on false. An object of another type changes
    // nothing.
    const bool* hide = std::any_cast<bool>(&object);
    if (auto* w = window(); hide && w)
        w->setClosable(!*hide);
}

void MainInterfaceViewController::activeSpaceDidChange() {
    const auto frontmost = platform::ActiveSpace::shared().frontmostApplication();
    if (!frontmost || frontmost->bundleIdentifier.isEmpty())
        return;
    auto& app = platform::Application::shared();
    // With this application in front the page belongs in the main window again;
    // otherOppEnteredFullScreen_ is left as it was.
    if (frontmost->bundleIdentifier == platform::Bundle::main().bundleIdentifier()) {
        app.setActivationPolicy(platform::ActivationPolicy::regular);
        if (mainInterfaceView_ && mainInterfaceView_->webView)
            mainInterfaceView_->webView->reattachWebView();
    } else {
        // The flag is not measured but flipped at each change to another application. Starting
        // from false, the first change sets it and makes the application an accessory, the next
        // clears it and makes it regular again.
        otherAppEnteredFullScreen_ = !otherAppEnteredFullScreen_;
        app.setActivationPolicy(otherAppEnteredFullScreen_ ? platform::ActivationPolicy::accessory
                                                           : platform::ActivationPolicy::regular);
        // The page goes to the mini-camera window on both flips, whatever the flag now says.
        hideMainInterface();
    }
    Log::report(this, QStringLiteral("activeSpaceDidChange(_:)"),
                {frontmost->bundleIdentifier, QStringLiteral("otherAppEnteredFullScreen"),
                 otherAppEnteredFullScreen_ ? QStringLiteral("true") : QStringLiteral("false")});
}

bool MainInterfaceViewController::windowShouldClose() {
    // Quitting closes every window; hiding this one then would only bring up the mini-camera window.
    if (platform::Application::shared().isTerminating())
        return true;
    platform::Application::shared().closeToBackground(window());
    // The window has been dealt with by closeToBackground(), so the close itself is refused.
    return false;
}

void MainInterfaceViewController::windowDidResignMain() {
    // Minimising makes the window resign as well; the display tells that after the minimising itself,
    // whose switch to regular must stay the last word, or the minimised window leaves the task bar.
    auto* w = window();
    platform::Application::shared().setActivationPolicy(w && w->isMiniaturized()
                                                            ? platform::ActivationPolicy::regular
                                                            : platform::ActivationPolicy::accessory);
}

void MainInterfaceViewController::windowDidBecomeMain() {
    // The window has the keyboard already (a click, the window manager handing it back): it stays here, and
    // the window comes to the front only from the minimised state, not over the guides.
    auto* w = window();
    // deminiaturizeIfNeeded() also takes the page back, so nothing is left to do after it.
    if (w && w->isMiniaturized()) {
        deminiaturizeIfNeeded();
        return;
    }
    if (mainInterfaceView_ && mainInterfaceView_->webView)
        mainInterfaceView_->webView->reattachWebView();
}

// The regular policy keeps the minimised window in the task bar, and the page moves out so that
// the camera stays in view.
void MainInterfaceViewController::windowDidMiniaturize() {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
    hideMainInterface();
}

void MainInterfaceViewController::windowDidEndLiveResize() {
    if (auto* w = window()) {
        const QRect frame = w->frameGeometry();
        Log::report(this, QStringLiteral("windowDidEndLiveResize(_:)"),
                    {QString::fromUtf8("\xF0\x9F\xAA\x9F size:"), QStringLiteral("(%1.0, %2.0, %3.0, %4.0)")
                                                                      .arg(frame.x())
                                                                      .arg(frame.y())
                                                                      .arg(frame.width())
                                                                      .arg(frame.height())});
    }
    // The page is fitted once more to the final width when the user lets go of the window's edge.
    if (mainInterfaceView_ && mainInterfaceView_->webView)
        mainInterfaceView_->webView->zoomWebPage();
}

void MainInterfaceViewController::windowOcclusionStateChanged(bool visible) {
    Log::report(this, QStringLiteral("occlusionChanged"),
                {visible ? QString::fromUtf8("\xF0\x9F\xA7\xBF window is completely visible")
                         : QString::fromUtf8("\xF0\x9F\xA7\xBF window at least partially occluded")});
}

// Panels --------------------------------------------------------------------------------------------------

void MainInterfaceViewController::slideLoginView(int toTop, std::function<void()> completion) {
    // Stopping a slide before its end does not send finished(), so the completion of the old slide
    // is dropped. If the panel is closed while still coming in, the side menu is therefore not
    // hidden afterwards.
    if (loginAnimation_)
        loginAnimation_->stop();
    auto* animation = new QVariantAnimation(this);
    loginAnimation_ = animation;
    animation->setDuration(slideMs);
    // The slide starts from where the panel is now, so one that was interrupted halfway goes on
    // without a jump.
    animation->setStartValue(loginTop_);
    animation->setEndValue(toTop);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step stores the new top edge and lets layoutPanels() apply it, so a window resized
    // during the slide keeps the panel's width and place right.
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        loginTop_ = value.toInt();
        layoutPanels();
    });
    QPointer<MainInterfaceViewController> self(this);
    connect(animation, &QVariantAnimation::finished, this, [self, completion] {
        if (self && completion)
            completion();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainInterfaceViewController::addLoginView(bool canClose) {
    // The side menu hidden means the panel is up; a panel on its way in is not asked twice either.
    if (!sideMenu_ || sideMenu_->isHidden() || !loginView_ || loginView_->isVisible())
        return;
    loginView_->setDelegate(this);
    loginView_->setCanClose(canClose);
    // The panel starts just below the window: in one 800 high it slides from 800 up to 20.
    loginTop_ = height();
    // The panel has to be shown before layoutPanels() runs, because that skips a hidden sign-in
    // panel.
    loginView_->show();
    stackPanelOnTop(loginView_);
    layoutPanels();
    QPointer<MainInterfaceViewController> self(this);
    // The side menu is hidden only when the panel has arrived, so no empty area shows during the
    // slide. From then on the hidden menu also marks the panel as open for addLoginView() and
    // showProfile().
    slideLoginView(loginTopMargin, [self] {
        if (self && self->sideMenu_)
            self->sideMenu_->hide();
    });
}

void MainInterfaceViewController::closeLoginView() {
    // The menu comes back before the slide starts, so it is already there as the panel uncovers
    // it. The panel is hidden only once it is below the window.
    if (sideMenu_)
        sideMenu_->show();
    QPointer<MainInterfaceViewController> self(this);
    slideLoginView(height(), [self] {
        if (self && self->loginView_)
            self->loginView_->hide();
    });
}

// The panel stays up until the user has been fetched, and loginFinished() then decides whether it
// closes. Without a view model nothing follows the sign-in.
void MainInterfaceViewController::loginSucceeded() {
    if (!viewModel_)
        return;
    QPointer<MainInterfaceViewController> self(this);
    viewModel_->fetchUser([self](bool fetched) {
        if (self)
            self->loginFinished(fetched);
    });
}

void MainInterfaceViewController::loginFinished(bool fetched) {
    if (sideMenu_)
        sideMenu_->show();
    // If the user could not be fetched, the sign-in panel stays open and no loginUpdate is posted,
    // though the side menu is shown again beneath it.
    if (!fetched)
        return;
    platform::NotificationCenter::defaultCenter().post(contract::notification::loginUpdate);
    closeLoginView();
}

void MainInterfaceViewController::showProductDetails(const StoreProductModel& product) {
    // Sends false as the panel opens; closeProductDetails() sends true when it goes.
    platform::NotificationCenter::defaultCenter().post(contract::notification::viewHitTestingStateUpdate,
                                                       false,
                                                       QVariantMap{{QStringLiteral("shouldIgnore"), true}});
    // A second request replaces the panel on show.
    delete productDetailsView_;
    auto* panel = new ProductDetailsView(product, this, this);
    panel->setObjectName(QStringLiteral("productDetailsView"));
    // The pointer is stored before the layout, since layoutPanels() finds the panel through it.
    productDetailsView_ = panel;
    layoutPanels();
    panel->show();
    stackPanelOnTop(panel);
}

void MainInterfaceViewController::closeProductDetails() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::viewHitTestingStateUpdate,
                                                       true);
    if (productDetailsView_) {
        // The close may be asked for from inside the panel's own handler, so the panel is hidden
        // at once but deleted only later. Clearing the pointer makes layoutPanels() and topPanel()
        // stop seeing it right away.
        productDetailsView_->hide();
        productDetailsView_->deleteLater();
        productDetailsView_ = nullptr;
    }
}

// Closes one panel per call, looking at product details, then the profile, then the sign-in. The
// result tells whether a panel was asked to close.
bool MainInterfaceViewController::closeTopPanel() {
    // (The sign-in's sheet is window-modal and takes its own Escape, as its Cancel.)
    if (auto* details = qobject_cast<ProductDetailsView*>(productDetailsView_.data());
        details && details->isVisible()) {
        details->closePanel();
        return true;
    }
    if (auto* profile = qobject_cast<ProfileView*>(profileView_.data()); profile && profile->isVisible()) {
        profile->closeProfile();
        return true;
    }
    // A sign-in the person must go through (the panel without its close button) stays.
    if (loginView_ && loginView_->isVisible() && loginView_->canClose()) {
        loginView_->closeTap();
        return true;
    }
    return false;
}

// Gives the widget that Tab should stay inside, or null for the whole window. The version sheet
// comes before the panels; closeTopPanel() does not look at it, as it has no close control.
QWidget* MainInterfaceViewController::topPanel() const {
    if (QWidget* sheet = hostVersionView(); sheet && sheet->isVisible())
        return sheet;
    for (QWidget* panel :
         {productDetailsView_.data(), profileView_.data(), static_cast<QWidget*>(loginView_.data())})
        if (panel && panel->isVisible())
            return panel;
    return nullptr;
}

void MainInterfaceViewController::showProfile() {
    // A hidden side menu means the sign-in panel is up, and the profile does not open over it.
    if (!sideMenu_ || sideMenu_->isHidden())
        return;
    // One profile at a time.
    if (profileView_)
        return;
    auto* viewModel = new ProfileVM(std::make_shared<LoginService>(std::make_shared<Networker>()),
                                    std::make_shared<UserService>(std::make_shared<Networker>()));
    auto* panel = new ProfileView(viewModel, this, false, this);
    // Stored before the layout, which places the profile over the full height of the side menu.
    profileView_ = panel;
    layoutPanels();
    panel->show();
    stackPanelOnTop(panel);
    QPointer<QWidget> shown = panel;
    // The notification waits 250 ms and is left out if the profile has been deleted by then.
    QTimer::singleShot(slideMs, this, [shown] {
        if (shown)
            platform::NotificationCenter::defaultCenter().post(
                contract::notification::viewHitTestingStateUpdate, false);
    });
}

// Progress sheet ------------------------------------------------------------------------------------------

void MainInterfaceViewController::toggleProgressWindow(const platform::Notification& notification) {
    // A bool is expected as the object: true shows the sheet, false closes it, and anything else
    // is ignored.
    const bool* show = platform::objectAs<bool>(notification);
    if (!show)
        return;
    if (*show) {
        // The text is taken only if it really is a string; a missing or other value gives the
        // default one.
        const QVariant info = notification.userInfo.value(QStringLiteral("infoString"));
        showProgressWindow(info.typeId() == QMetaType::QString ? info.toString()
                                                               : QStringLiteral("Applying 3D garment..."));
        return;
    }
    QPointer<MainInterfaceViewController> self(this);
    // The sheet stays for another second after the request to close it, so that a short task does
    // not make it just flash.
    QTimer::singleShot(1000, this, [self] {
        if (self)
            self->closeProgressWindow();
    });
}

void MainInterfaceViewController::showProgressWindow(const std::optional<QString>& text) {
    QPointer<MainInterfaceViewController> self(this);
    // The check for the active window is made when the queued call runs, not when the sheet was
    // asked for.
    platform::DispatchQueue::main().async([self, text] {
        if (!self)
            return;
        // Only over the main window, and only while it is the key window.
        QWidget* key = QApplication::activeWindow();
        if (!key || key != self->QWidget::window())
            return;
        // A sheet still on show is dismissed before the new one takes its place, so a new text
        // means a new sheet.
        if (self->progressViewController_)
            self->progressViewController_->dismiss();
        auto* sheet = new SmallProgressViewController(self);
        self->progressViewController_ = sheet;
        sheet->setProgressText(text.value_or(QStringLiteral("...")));
        sheet->presentAsSheet();
    });
}

void MainInterfaceViewController::closeProgressWindow() {
    QPointer<MainInterfaceViewController> self(this);
    // Closing is queued just as showing is, so a close asked for after a show also runs after it.
    platform::DispatchQueue::main().async([self] {
        if (!self)
            return;
        if (self->progressViewController_)
            self->progressViewController_->dismiss();
        self->progressViewController_ = nullptr;
    });
}

// Wallet and sign-out -------------------------------------------------------------------------------------

QString MainInterfaceViewController::promptWalletAddress() {
    QMessageBox alert(this);
    alert.setObjectName(QStringLiteral("walletAddressAlert"));
    alert.setText(QStringLiteral("Paste you Metamask wallet address"));
    QPushButton* ok = alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* field = new QLineEdit(&alert);
    field->setObjectName(QStringLiteral("walletAddressField"));
    field->setAccessibleName(QStringLiteral("Wallet address"));
    field->setPlaceholderText(QStringLiteral("e.g., 0x..."));
    field->setFixedSize(350, 24);
    // A message box has no place for an input field, so the field gets a new row under the
    // existing ones, across all columns. The cast guards against a box whose layout is not a grid.
    if (auto* grid = qobject_cast<QGridLayout*>(alert.layout()))
        grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
    // Blocks here in an event loop of its own until the box is answered, so other events are still
    // handled meanwhile.
    alert.exec();
    // Cancel and Escape give a null string, and OK with nothing typed gives an empty one;
    // isEmpty() is true for both. The text is returned as typed, with no check of its form.
    return alert.clickedButton() == ok ? field->text() : QString();
}

void MainInterfaceViewController::startAttachWallet(const QString& address) {
    attachWalletAddressToUser(address);
}

void MainInterfaceViewController::startDetachWallet() {
    detachWalletAddressFromUser();
}

// The switch to the explore tab is posted before loginUpdate. The tab travels as an int, so a
// receiver has to read it as that type.
void MainInterfaceViewController::postSignOutUpdates() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(contract::notification::tabSwitchPublisher, int(TabType::explore));
    center.post(contract::notification::loginUpdate);
}

} // namespace velmora
