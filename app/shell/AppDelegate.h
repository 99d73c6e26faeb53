#pragma once

#include "platform/appkit/StatusItem.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QMenuBar;

namespace velmora {
namespace platform {
class ExtensionPresence;
}

class WelcomeWindowController;

// The application's delegate: the launch sequence, the status item with its menu, the main menu's actions
// and the switches of the activation policy.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // The delegate of the running application (the one made by the entry point).
    static AppDelegate* shared();

    // Runs the launch in order: will-finish, did-finish, then the first window (the welcome window).
    void launch();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillBecomeActive();
    void applicationWillHide();
    void applicationWillUnhide();
    void didActivateApplication(const QString& localizedName);
    void mouseDownActivationMonitor();
    void setRegularActivationPolicy();

    // Status item and menu.
    std::unique_ptr<platform::StatusItem> statusItem;
    QPointer<QAction> velmoraMeItem;
    bool effectIsOn() const { return effectIsOn_; }
    // Every assignment refreshes the status menu's effect item, also when the value does not change.
    void setEffectIsOn(bool on);
    QMenu* statusMenu() const { return statusMenu_.get(); }

    // Main-menu items the launch and the main window switch.
    QPointer<QAction> startCameraOnLaunch;
    QPointer<QAction> debugMenu;
    QPointer<QAction> installCamera;
    QPointer<QAction> uninstallCamera;
    // The main menu's menus, shown in the menu bar of the application's windows.
    const std::vector<std::unique_ptr<QMenu>>& mainMenus() const { return mainMenus_; }
    void installMainMenu(QMenuBar* bar) const;
    QAction* mainMenuAction(const QString& objectName) const;

    void setupStatusItem();
    void updateStartCameraOnLaunchItem();
    // Install and uninstall enabled by whether the camera extension is active; asked again whenever the
    // extension comes or goes, not only at launch.
    void updateCameraMenuItems();
    // "Report an Issue" and "VELMORA FAQ" are off, with a note why, while velmora.conf lacks their address.
    void updateSettingsMenuItems();

    // Status menu actions.
    void openApp();
    void velmoraMeApp();
    void quitApp();

    // Main menu actions.
    void toggleStartCameraOnLaunch();
    void didSelectInstallExtension();
    void didSelectUninstallExtension();
    void didReloadWebView();
    void turnEffectOff();
    void didSelectClearCache();
    void relaunchOnboarding();
    void showOnboarding();
    void didSelectOpenDebugWindow();
    void openLogDirectoryMenuItemPressed();
    void reportAnIssueMenuItem();
    void openVelmoraFAQ();

    const std::vector<std::unique_ptr<WelcomeWindowController>>& welcomeWindowControllers() const {
        return welcomeWindowControllers_;
    }

signals:
    // A menu action could not do what it was asked; the user is told as well.
    void failureReported(const QString& message);

private:
    void buildMainMenu();
    void showWelcomeWindow();
    void reportFailure(const QString& message);

    bool effectIsOn_ = false;
    std::unique_ptr<QMenu> statusMenu_;
    std::vector<std::unique_ptr<QMenu>> mainMenus_;
    std::vector<std::unique_ptr<WelcomeWindowController>> welcomeWindowControllers_;
    platform::ExtensionPresence* extensionPresence_ = nullptr;
};

} // namespace velmora
