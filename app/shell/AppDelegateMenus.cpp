// The status item and the main menu of the application delegate.
#include "app/shell/AppDelegate.h"

#include "app/core/rest/DeploymentSettings.h"
#include "app/core/rest/SharedUserDefaults.h"
#include "app/core/rest/TopMenuItem.h"
#include "app/core/views/AspectFillResized.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

namespace velmora {

namespace {
// Hands a menu choice on as a notification with the item as its object. The delegate does not do
// the work itself, and whoever observes the notification acts on it.
void postTopMenu(TopMenuItem item) {
    platform::NotificationCenter::defaultCenter().post(contract::notification::handleTopMenuSelection, item);
}

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}
} // namespace

// Builds the menu before the status item is shown. The delegate owns both and hands the item a raw
// pointer to the menu, so statusMenu_ must not be replaced while the item still uses the old one.
void AppDelegate::setupStatusItem() {
    statusItem = std::make_unique<platform::StatusItem>();
    const QImage icon(":/app/Vl-status-icon.png");
    if (!icon.isNull())
        statusItem->setImage(aspectFillResized(icon, QSizeF(32, 32)));

    statusMenu_ = std::make_unique<QMenu>();
    statusMenu_->setObjectName("statusMenu");
    QAction* open = statusMenu_->addAction("Open", this, &AppDelegate::openApp);
    open->setObjectName("statusOpen");
    // The first text comes from effectIsOn_, so a state set before the menu existed is shown
    // correctly. The item is not checkable until setEffectIsOn() is called with the menu in place.
    velmoraMeItem =
        statusMenu_->addAction("Camera effect is " + onOff(effectIsOn_), this, &AppDelegate::velmoraMeApp);
    velmoraMeItem->setObjectName("statusVelmoraMe");
    statusMenu_->addSeparator();
    QAction* quit = statusMenu_->addAction("Quit", this, &AppDelegate::quitApp);
    quit->setObjectName("statusQuit");
    statusItem->setMenu(statusMenu_.get());
    statusItem->show();
}

void AppDelegate::setEffectIsOn(bool on) {
    // Stored before the item is tested, so that a call made before setupStatusItem() is not lost.
    effectIsOn_ = on;
    if (!velmoraMeItem)
        return;
    // Only a checkable action shows a mark. velmoraMeApp() relies on this switch to know whether
    // there is a mark to put back.
    velmoraMeItem->setCheckable(true);
    velmoraMeItem->setChecked(on);
    velmoraMeItem->setText("VELMORA ME is " + onOff(on));
}

void AppDelegate::openApp() {
    const platform::Application::PersonsRequest asked;
    setRegularActivationPolicy();
    platform::NotificationCenter::defaultCenter().post(contract::notification::deminiaturizeIfNeeded);
    platform::Application::shared().reopen();
}

void AppDelegate::velmoraMeApp() {
    // Choosing the item changes nothing by itself: the page reports back through setEffectIsOn.
    if (velmoraMeItem && velmoraMeItem->isCheckable())
        velmoraMeItem->setChecked(effectIsOn_);
    postTopMenu(effectIsOn_ ? TopMenuItem::turnEffectOff : TopMenuItem::turnEffectOn);
}

void AppDelegate::quitApp() {
    platform::Application::shared().terminate();
}

void AppDelegate::buildMainMenu() {
    // A second call would add every menu again and point the item members at the new copies.
    if (!mainMenus_.empty())
        return;
    auto addMenu = [this](const QString& title, const QString& name) {
        auto menu = std::make_unique<QMenu>(title);
        menu->setObjectName(name);
        // The pointer stays valid after the move and when the vector grows, because only the
        // owning pointer moves, not the menu itself.
        QMenu* raw = menu.get();
        mainMenus_.push_back(std::move(menu));
        return raw;
    };
    // The object name is the key mainMenuAction() searches by, and the first match wins, so names
    // must be unique across all the menus.
    auto addItem = [this](QMenu* menu, const QString& title, const QString& name,
                          void (AppDelegate::*slot)()) {
        QAction* action = menu->addAction(title, this, slot);
        action->setObjectName(name);
        return action;
    };

    QMenu* app = addMenu("VELMORA CAMERA", "applicationMenu");
    // The item is named after the shared setting it toggles.
    startCameraOnLaunch =
        addItem(app, "Start Camera on Launch", contract::sharedSettings::startCameraOnLaunch,
                &AppDelegate::toggleStartCameraOnLaunch);
    // The mark itself is set later, when applicationDidFinishLaunching() calls
    // updateStartCameraOnLaunchItem().
    startCameraOnLaunch->setCheckable(true);
    app->addSeparator();
    installCamera = addItem(app, "Install Camera", "installCamera", &AppDelegate::didSelectInstallExtension);
    uninstallCamera =
        addItem(app, "Uninstall Camera", "uninstallCamera", &AppDelegate::didSelectUninstallExtension);
    app->addSeparator();
    addItem(app, "Reload Camera Page", "reloadWebView", &AppDelegate::didReloadWebView)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addItem(app, "Turn Effect Off", "turnEffectOff", &AppDelegate::turnEffectOff);
    addItem(app, "Clear Cache", "clearCache", &AppDelegate::didSelectClearCache);
    app->addSeparator();
    QAction* quitItem = addItem(app, "Quit VELMORA CAMERA", "quit", &AppDelegate::quitApp);
    quitItem->setShortcut(QKeySequence::Quit);
    // Wherever the focus is in the application's windows, not only in the one that carries the menu bar:
    // onboarding and the guides have no menu bar, and the main window may not exist or be hidden.
    quitItem->setShortcutContext(Qt::ApplicationShortcut);
    platform::Application::shared().offerInEveryWindow(quitItem);

    QMenu* debug = addMenu("Debug", "debugMenu");
    // This is the entry that stands for the whole menu in the bar, so hiding it at launch hides
    // Debug with its items.
    debugMenu = debug->menuAction();
    addItem(debug, "Show Onboarding", "showOnboarding", &AppDelegate::showOnboarding);
    addItem(debug, "Relaunch Onboarding", "relaunchOnboarding", &AppDelegate::relaunchOnboarding);

    QMenu* help = addMenu("Help", "helpMenu");
    addItem(help, "Debug Window", "openDebugWindow", &AppDelegate::didSelectOpenDebugWindow);
    addItem(help, "Open Log Folder", "openLogDirectory", &AppDelegate::openLogDirectoryMenuItemPressed);
    addItem(help, "Report an Issue", "reportAnIssue", &AppDelegate::reportAnIssueMenuItem);
    addItem(help, "VELMORA FAQ", "openFAQ", &AppDelegate::openVelmoraFAQ)
        ->setShortcut(QKeySequence::HelpContents);
    // A QMenu does not show its actions' tooltips by default, and the notes on switched-off items
    // would stay unseen.
    help->setToolTipsVisible(true);
    // Asked again each time the menu opens: the file may have been written meanwhile.
    connect(help, &QMenu::aboutToShow, this, &AppDelegate::updateSettingsMenuItems);
    // The first state cannot wait for the menu to open: the FAQ item has a shortcut that works
    // with the menu closed, unless the item is disabled.
    updateSettingsMenuItems();
}

void AppDelegate::updateSettingsMenuItems() {
    using deploymentsettings::Feature;
    // The names must match those given in buildMainMenu(); an item that is not found is skipped
    // silently.
    const std::pair<const char*, Feature> items[] = {{"reportAnIssue", Feature::reportIssue},
                                                     {"openFAQ", Feature::faq}};
    for (const auto& [name, feature] : items) {
        QAction* action = mainMenuAction(QString::fromLatin1(name));
        if (!action)
            continue;
        // An empty note means the feature is available: the item is enabled and its tooltip is its
        // own text. Otherwise the item is disabled and the note becomes both tooltip and status
        // tip.
        const QString note = deploymentsettings::offNote(feature);
        action->setEnabled(note.isEmpty());
        action->setToolTip(note.isEmpty() ? action->text() : note);
        action->setStatusTip(note);
    }
}

// QMenuBar::addMenu() does not take ownership, so the menus stay with the delegate and can be
// shown in the bars of several windows.
void AppDelegate::installMainMenu(QMenuBar* bar) const {
    for (const auto& menu : mainMenus_)
        bar->addMenu(menu.get());
}

// A menu's own name gives its entry in the bar, as "helpMenu" does, and an item's name gives the
// item, as "openFAQ" does. Callers must expect null for an unknown name or before the menus are
// built.
QAction* AppDelegate::mainMenuAction(const QString& objectName) const {
    for (const auto& menu : mainMenus_) {
        if (menu->objectName() == objectName)
            return menu->menuAction();
        if (auto* action = menu->findChild<QAction*>(objectName))
            return action;
    }
    return nullptr;
}

// Setting the mark from code does not emit triggered, so this cannot start
// toggleStartCameraOnLaunch().
void AppDelegate::updateStartCameraOnLaunchItem() {
    SharedUserDefaults::registerDefaults();
    if (startCameraOnLaunch)
        startCameraOnLaunch->setChecked(SharedUserDefaults::startCameraOnLaunch());
}

// The click has already flipped the mark, so it is set again from the value the settings report;
// after a failed save it therefore does not show a change that was not made.
void AppDelegate::toggleStartCameraOnLaunch() {
    const auto result = SharedUserDefaults::toggleStartCameraOnLaunch();
    if (startCameraOnLaunch)
        startCameraOnLaunch->setChecked(result.value);
    if (!result.stored) {
        // Nothing was stored, so the extension is told nothing either.
        reportFailure("The camera setting could not be saved. Nothing was changed.");
        return;
    }
    // Sent only after the value was stored: true posts forceStartWebRTC, false posts killWebRTC.
    platform::DistributedNotificationCenter::shared().post(
        result.value ? contract::distributed::forceStartWebRTC : contract::distributed::killWebRTC);
}

void AppDelegate::reportFailure(const QString& message) {
    Log::error("AppDelegate", "reportFailure", {message});
    // The box has no parent and deletes itself on closing. open() returns at once, so
    // failureReported is emitted while the box is still showing.
    auto* alert = new QMessageBox(QMessageBox::Warning, "VELMORA CAMERA", message, QMessageBox::Ok);
    alert->setObjectName("failureAlert");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
    emit failureReported(message);
}

void AppDelegate::didSelectInstallExtension() {
    postTopMenu(TopMenuItem::installExtension);
}

void AppDelegate::didSelectUninstallExtension() {
    postTopMenu(TopMenuItem::uninstallExtension);
}

void AppDelegate::didReloadWebView() {
    postTopMenu(TopMenuItem::reloadWebView);
}

// Unlike velmoraMeApp() this does not look at effectIsOn_: it always asks for off, and also posts
// enableVelmoraLook with false. The stored state changes only through setEffectIsOn().
void AppDelegate::turnEffectOff() {
    postTopMenu(TopMenuItem::turnEffectOff);
    platform::NotificationCenter::defaultCenter().post(contract::notification::enableVelmoraLook, false);
}

void AppDelegate::didSelectClearCache() {
    shellservices::cacherClearAll();
    // The old tokens are cleared before the guest tokens are set; the other way round the clearing
    // could take the new ones with it.
    shellservices::sessionClearTokens();
    shellservices::sessionSetGuestTokens();
    auto& defaults = platform::UserDefaults::standard();
    // These two flags get the values an ordinary first launch gives them.
    defaults.set("didPassOnboarding", false);
    defaults.set("showOnboardingForDebug", true);
    shellservices::sessionClearCache(true);
}

void AppDelegate::relaunchOnboarding() {
    shellservices::cacherClearAll();
    shellservices::relaunch(0.5);
}

void AppDelegate::showOnboarding() {
    // Stored before the window is made, so that code reading the flag during its construction
    // finds it set.
    platform::UserDefaults::standard().set("showOnboardingForDebug", true);
    showWelcomeWindow();
}

void AppDelegate::didSelectOpenDebugWindow() {
    shellservices::showDebugWindow();
}

void AppDelegate::openLogDirectoryMenuItemPressed() {
    shellservices::openLogsFolder();
}

// Ends silently when no mail can be composed or no support address is configured. The log file is
// attached only if there is a path to one.
void AppDelegate::reportAnIssueMenuItem() {
    if (!platform::Workspace::canComposeMail())
        return;
    const QString supportEmail = platform::AppConfig::shared().required(platform::config::linksSupportEmail);
    if (supportEmail.isEmpty())
        return;
    platform::Workspace::Mail mail;
    mail.recipients = {supportEmail};
    mail.subject = "Reporting issue with VELMORA app v" + shellservices::appVersionWithBuild();
    mail.body = "Hello VELMORA team,\n";
    if (const QString log = shellservices::currentLogFilePath(); !log.isEmpty())
        mail.attachments = {log};
    platform::Workspace::composeMail(mail);
}

// An empty or malformed address opens nothing.
void AppDelegate::openVelmoraFAQ() {
    const QUrl faq(platform::AppConfig::shared().required(platform::config::linksFaq));
    if (faq.isValid() && !faq.isEmpty())
        platform::Workspace::openUrl(faq);
}

} // namespace velmora
