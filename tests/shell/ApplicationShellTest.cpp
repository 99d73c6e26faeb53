#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/rest/SharedUserDefaults.h"
#include "app/core/rest/TopMenuItem.h"
#include "app/mainwindow/window/MainInterfaceView.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/mainwindow/window/StartWearingPopoverController.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telemetry/CrashReporter.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"
#include "tests/support/XKeys.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace velmora;
using platform::ActivationPolicy;
using platform::DistributedNotificationCenter;
using platform::UserDefaults;
using Program = DistributedNotificationCenter::Program;

namespace {

// The application launched in this process, with the camera extension's side of the session bus played by
// a second connection that owns the extension's name.
class ApplicationShell : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::KeyringFixture::start());
        // Every case launches as on a first start: no settings, a usable shared suite (one case puts a
        // folder in its place).
        UserDefaults::standard().removeAll();
        const QString sharedSuite = platform::Folders::config() + "/group.velmoracamera.conf";
        QDir(sharedSuite).removeRecursively();
        QFile::remove(sharedSuite);
        ASSERT_TRUE(DistributedNotificationCenter::shared().setOwnProgram(Program::Application));
        extension = std::make_unique<DistributedNotificationCenter>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "extension"));
        ASSERT_TRUE(extension->setOwnProgram(Program::Extension));
        extension->addObserver("", nullptr, [this](const QString& name, const std::optional<QString>&) {
            atExtension.push_back(name);
        });
        // Tied to this case: the center outlives it, and a later case's post must not reach a gone fixture.
        platform::NotificationCenter::defaultCenter().addObserver(
            "handleTopMenuSelection", &observerContext, [this](const platform::Notification& n) {
                if (const auto* item = std::any_cast<TopMenuItem>(&n.object))
                    topMenu.push_back(*item);
            });
    }

    void launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->launch();
    }
    // A later launch: onboarding was passed for this version, so the main window opens at once.
    void launchPastOnboarding() {
        auto& defaults = UserDefaults::standard();
        defaults.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
        defaults.set("versionAndBuild", shellservices::appVersionWithBuild());
        defaults.set("didPassOnboarding", true);
        defaults.set("showOnboardingForDebug", false);
        launch();
    }

    platform::Window* mainWindow() const {
        for (const auto& welcome : delegate->welcomeWindowControllers())
            if (welcome->mainWindowController())
                return welcome->mainWindowController()->contentWindow();
        return nullptr;
    }

    // Waits until the extension has heard the given number of notifications.
    bool extensionHeard(size_t count) {
        return test::waitFor([&] { return atExtension.size() >= count; });
    }

    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObservers(&observerContext);
        // Later cases (and programs they start) take the application's bus name themselves.
        DistributedNotificationCenter::shared().releaseOwnName();
        // Nor do they find a folder in the shared suite's place.
        QDir(platform::Folders::config() + "/group.velmoracamera.conf").removeRecursively();
    }

    QObject observerContext;
    std::unique_ptr<DistributedNotificationCenter> extension;
    std::vector<QString> atExtension;
    std::vector<TopMenuItem> topMenu;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(ApplicationShell, FirstLaunchWritesTheDefaultsAndStartsOnboarding) {
    // A dark desktop theme, which the launch must not keep.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    ASSERT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    launch();
    auto& defaults = UserDefaults::standard();
    // A date, the type its readers take.
    const QVariant firstLaunch = defaults.object("firstLaunchDate");
    ASSERT_EQ(firstLaunch.typeId(), QMetaType::QDateTime);
    EXPECT_LT(std::abs(firstLaunch.toDateTime().secsTo(QDateTime::currentDateTimeUtc())), 120);
    EXPECT_EQ(defaults.object("didReadInstructions"), QVariant(false));
    EXPECT_EQ(defaults.object("isFirstTimeMainScreenLaunch"), QVariant(true));
    // The first launch starts onboarding at its welcome window; the main window opens at its end.
    EXPECT_EQ(defaults.object("didPassOnboarding"), QVariant(false));
    EXPECT_EQ(defaults.object("showOnboardingForDebug"), QVariant(false));
    ASSERT_EQ(delegate->welcomeWindowControllers().size(), 1u);
    EXPECT_TRUE(delegate->welcomeWindowControllers().front()->window()->isVisible());
    EXPECT_EQ(mainWindow(), nullptr);
    delegate->welcomeWindowControllers().front()->openMainWindow();

    auto shared = SharedUserDefaults::suite();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->stringForKey("webRtcClientId").size(), 36);
    EXPECT_EQ(shared->object("startCameraOnLaunch"), QVariant(true));
    EXPECT_TRUE(delegate->startCameraOnLaunch->isChecked());

    EXPECT_FALSE(delegate->debugMenu->isVisible());
    // No virtual camera here: install is offered, uninstall is not.
    EXPECT_TRUE(delegate->installCamera->isEnabled());
    EXPECT_FALSE(delegate->uninstallCamera->isEnabled());
    EXPECT_EQ(platform::Application::shared().activationPolicy(), ActivationPolicy::regular);
    // Light whatever the desktop's theme says.
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);

    platform::Window* window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    // The user may make it smaller, down to a minimum that keeps the capture bar whole.
    EXPECT_TRUE(window->isResizable());
    EXPECT_LT(window->minimumSize().width(), window->size().width());
    EXPECT_LT(window->minimumSize().height(), window->size().height());
    EXPECT_TRUE(test::saveScreenshot(window->grab().toImage(), "main-window"));
}

TEST_F(ApplicationShell, ALaterLaunchRewritesNoFirstLaunchKey) {
    auto& defaults = UserDefaults::standard();
    const QDateTime firstLaunch = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    defaults.set("firstLaunchDate", firstLaunch);
    defaults.set("didPassOnboarding", true);
    defaults.set("showOnboardingForDebug", false);
    defaults.set("isFirstTimeMainScreenLaunch", false);
    defaults.set("versionAndBuild", QString()); // a new version: onboarding is due again
    launch();
    EXPECT_EQ(defaults.object("firstLaunchDate").toDateTime(), firstLaunch);
    EXPECT_EQ(defaults.object("isFirstTimeMainScreenLaunch"), QVariant(false));
    EXPECT_FALSE(defaults.contains("didReadInstructions"));
}

TEST_F(ApplicationShell, ClosingTheMainWindowHidesTheApplicationWhichRunsOn) {
    launchPastOnboarding();
    platform::Window* window = mainWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    bool hideAnnounced = false;
    platform::NotificationCenter::defaultCenter().addObserver(
        "willHideMainInterface", window, [&](const platform::Notification&) { hideAnnounced = true; });

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(hideAnnounced);
    EXPECT_TRUE(platform::Application::shared().isHidden());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // The status menu's "Open" brings it back.
    delegate->statusMenu()->findChild<QAction*>("statusOpen")->trigger();
    EXPECT_TRUE(test::waitFor([&] { return window->isVisible(); }));
    EXPECT_FALSE(platform::Application::shared().isHidden());
}

// Onboarding has no main window to fall back on: its closed window is put away like the main window (here,
// with no window manager, the application hides), a second start brings that step back, and the menu's
// Quit (Ctrl+Q) is among the window's actions though no menu bar is on screen.
TEST_F(ApplicationShell, ClosingTheWelcomeWindowHidesTheApplicationAndAReopenBringsItBack) {
    launch();
    ASSERT_EQ(delegate->welcomeWindowControllers().size(), 1u);
    QWidget* window = delegate->welcomeWindowControllers().front()->window();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    QAction* quit = delegate->mainMenuAction("quit");
    ASSERT_TRUE(quit);
    EXPECT_TRUE(window->actions().contains(quit));
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(platform::Application::shared().isHidden());
    EXPECT_FALSE(window->isVisible());

    delegate->applicationShouldHandleReopen(false);
    EXPECT_TRUE(test::waitFor([&] { return window->isVisible(); }));
    EXPECT_FALSE(platform::Application::shared().isHidden());
}

TEST_F(ApplicationShell, StatusMenuOffersOpenEffectAndQuit) {
    launchPastOnboarding();
    QMenu* menu = delegate->statusMenu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles, (QStringList{"Open", "Camera effect is OFF", "-", "Quit"}));

    // The item asks the page to act; its title follows only once the effect really changed.
    delegate->velmoraMeItem->trigger();
    delegate->setEffectIsOn(true);
    delegate->velmoraMeItem->trigger();
    EXPECT_EQ(topMenu, (std::vector<TopMenuItem>{TopMenuItem::turnEffectOn, TopMenuItem::turnEffectOff}));
    EXPECT_EQ(delegate->velmoraMeItem->text(), "VELMORA ME is ON");
    EXPECT_TRUE(delegate->velmoraMeItem->isChecked());
    delegate->setEffectIsOn(false);
    EXPECT_EQ(delegate->velmoraMeItem->text(), "VELMORA ME is OFF");

    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(test::saveScreenshot(menu->grab().toImage(), "status-menu"));
    menu->hide();
}

TEST_F(ApplicationShell, StartCameraToggleStoresTheChoiceAndTellsTheExtension) {
    launchPastOnboarding();
    QAction* item = delegate->startCameraOnLaunch;
    ASSERT_TRUE(item->isChecked());

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(SharedUserDefaults::suite()->object("startCameraOnLaunch"), QVariant(false));
    ASSERT_TRUE(extensionHeard(1));

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(SharedUserDefaults::suite()->object("startCameraOnLaunch"), QVariant(true));
    ASSERT_TRUE(extensionHeard(2));
    EXPECT_EQ(atExtension,
              (std::vector<QString>{"VELMORA.CAMERA.KILL-WEBRTC", "VELMORA.CAMERA.FORCE-START-WEBRTC"}));
}

TEST_F(ApplicationShell, StartCameraToggleThatCannotStoreTellsTheUserAndNotTheExtension) {
    launchPastOnboarding();
    QSignalSpy failures(delegate.get(), &AppDelegate::failureReported);
    // The shared suite becomes unusable: a folder takes the file's place.
    QFile::remove(platform::Folders::config() + "/group.velmoracamera.conf");
    ASSERT_TRUE(QDir().mkpath(platform::Folders::config() + "/group.velmoracamera.conf"));

    delegate->startCameraOnLaunch->trigger();
    EXPECT_EQ(failures.count(), 1);
    EXPECT_TRUE(delegate->startCameraOnLaunch->isChecked());
    QWidget* alert = test::topLevel("failureAlert");
    ASSERT_TRUE(alert);
    alert->close();

    // A notification posted afterwards arrives alone: nothing was sent for the failed toggle.
    DistributedNotificationCenter::shared().post("VELMORA.CAMERA.RESTART-WEBRTC");
    ASSERT_TRUE(extensionHeard(1));
    EXPECT_EQ(atExtension, (std::vector<QString>{"VELMORA.CAMERA.RESTART-WEBRTC"}));
}

TEST_F(ApplicationShell, ExtensionStatusLinesAppearEscapedInTheDebugWindow) {
    launchPastOnboarding();
    delegate->mainMenuAction("openDebugWindow")->trigger();
    DebugViewController* view = test::debugView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));

    extension->post("updateLabelNotificationFromExtension", QString("📡 connected to signaling"));
    extension->post("updateLabelNotificationFromExtension", QString("forged\nline\x1b[2J"));
    ASSERT_TRUE(test::waitFor([&] { return view->extensionText().contains("forged"); }));
    const QString shown = view->extensionTextLabel()->toPlainText();
    EXPECT_TRUE(shown.contains("📡 connected to signaling"));
    EXPECT_TRUE(shown.contains("forged\\nline\\u001b[2J"));
    EXPECT_FALSE(shown.contains('\x1b'));
    EXPECT_TRUE(test::saveScreenshot(view->window()->grab().toImage(), "debug-window"));

    // Clearing empties the view only; the next line brings back everything.
    view->clearLog();
    EXPECT_TRUE(view->extensionTextLabel()->toPlainText().isEmpty());
    extension->post("updateLabelNotificationFromExtension", QString("next"));
    ASSERT_TRUE(test::waitFor([&] { return view->extensionTextLabel()->toPlainText().contains("next"); }));
    EXPECT_TRUE(view->extensionTextLabel()->toPlainText().contains("connected to signaling"));
}

// The debug window goes away with the desktop's keys for it, Escape and Ctrl+W, and keeps its texts.
TEST_F(ApplicationShell, TheDebugWindowClosesFromTheKeyboard) {
    launchPastOnboarding();
    for (const QString keys : {"Escape", "Control_L+w"}) {
        SCOPED_TRACE(keys.toStdString());
        delegate->mainMenuAction("openDebugWindow")->trigger();
        DebugViewController* view = test::debugView();
        ASSERT_TRUE(view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        EXPECT_TRUE(test::typeKeysUntil(keys, view, [&] { return !view->window()->isVisible(); }));
    }
}

// The main menu's items answer the desktop's usual keys in the main window: Ctrl+R reloads the page.
TEST_F(ApplicationShell, MenuShortcutsReachTheirItems) {
    launchPastOnboarding();
    platform::Window* window = mainWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(test::typeKeysUntil("Control_L+r", window, [&] {
        return std::count(topMenu.begin(), topMenu.end(), TopMenuItem::reloadWebView) > 0;
    }));
}

// A window of ours that had the keyboard goes with a key (an alert with Enter, the guides or the popover
// with Escape): the main window takes the keyboard back at once, so the alert's own advice, Ctrl+R, reloads
// the page without a click first. The keys go to whichever window the display gives them.
struct ClosedByKey {
    const char* name;
    const char* key;
    // Opens the window over the main window; gives it.
    std::function<QWidget*(AppDelegate* delegate, platform::Window* main)> open;
};

void PrintTo(const ClosedByKey& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationShellAfterAWindowCloses : public ApplicationShell,
                                           public ::testing::WithParamInterface<ClosedByKey> {};

TEST_P(ApplicationShellAfterAWindowCloses, CtrlRReloadsThePageAtOnce) {
    const ClosedByKey row = GetParam();
    launchPastOnboarding();
    platform::Window* window = mainWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(test::waitFor([&] {
        window->activateWindow();
        return test::waitFor([&] { return window->isActiveWindow(); }, 2000);
    }));
    QPointer<QWidget> over = row.open(delegate.get(), window);
    ASSERT_TRUE(test::waitFor([&] { return over && over->isActiveWindow(); }))
        << "the active window: "
        << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->objectName()) : "none");
    ASSERT_TRUE(test::typeKeysToTheFocus(row.key));
    ASSERT_TRUE(test::waitFor([&] { return !over || !over->isVisible(); }));
    EXPECT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; }))
        << "the active window: "
        << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->objectName()) : "none");
    const auto reloads = [&] {
        return std::count(topMenu.begin(), topMenu.end(), TopMenuItem::reloadWebView);
    };
    ASSERT_EQ(reloads(), 0);
    ASSERT_TRUE(test::typeKeysToTheFocus("Control_L+r"));
    EXPECT_TRUE(test::waitFor([&] { return reloads() == 1; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ApplicationShellAfterAWindowCloses,
    ::testing::Values(ClosedByKey{"Alert", "Return",
                                  [](AppDelegate* delegate, platform::Window*) -> QWidget* {
                                      // The start-camera choice cannot be stored (a folder in the shared
                                      // settings' place): the application's alert says so.
                                      const QString suite =
                                          platform::Folders::config() + "/group.velmoracamera.conf";
                                      QFile::remove(suite);
                                      QDir().mkpath(suite);
                                      delegate->startCameraOnLaunch->trigger();
                                      return test::topLevel("failureAlert");
                                  }},
                      ClosedByKey{"Guides", "Escape",
                                  [](AppDelegate*, platform::Window*) -> QWidget* {
                                      PlatformWindowController* guides =
                                          PlatformWindowController::showTutorial();
                                      return guides ? guides->window() : nullptr;
                                  }},
                      ClosedByKey{"Popover", "Escape",
                                  [](AppDelegate*, platform::Window* main) -> QWidget* {
                                      auto* c = dynamic_cast<MainInterfaceViewController*>(main->delegate());
                                      if (!c || !c->mainInterfaceView())
                                          return nullptr;
                                      c->mainInterfaceView()->wearInTapped();
                                      return c->mainInterfaceView()->popover();
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationShell, MainWindowSwitchesTheActivationPolicy) {
    launchPastOnboarding();
    platform::Window* window = mainWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    auto& app = platform::Application::shared();
    auto* delegate = dynamic_cast<MainInterfaceViewController*>(window->delegate());
    ASSERT_TRUE(delegate);

    // The main window losing its place makes the application an accessory. The test display has no status
    // area to come back by, so the window stays in the task bar (tests/mainwindow_focus has both). (Driven
    // through the window's delegate.)
    delegate->windowDidResignMain();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(platform::Application::skipsTaskbar(window));

    // A click into any window of the application makes it regular again.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(20, 40));
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);
    EXPECT_FALSE(platform::Application::skipsTaskbar(window));

    // Miniaturizing hands the page away and makes the application regular.
    app.setActivationPolicy(ActivationPolicy::accessory);
    window->miniaturize();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);
}

// A crash note left by the previous run reaches the log file at the next launch, once.
TEST_F(ApplicationShell, ThePreviousRunsCrashNoteGoesToTheLog) {
    const auto folder = DefaultLoggerService::logsFolderURL();
    ASSERT_TRUE(folder);
    QDir().mkpath(*folder);
    const QString text =
        "crashed with SIGSEGV (11) code 1, process 42, version 1.0 (1), at 1000 seconds since 1970";
    {
        QFile note(platform::CrashReporter::notePath(*folder));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(text.toUtf8() + "\n");
    }
    launch();
    EXPECT_FALSE(QFile::exists(platform::CrashReporter::notePath(*folder)));
    auto logText = [&] {
        DefaultLoggerService::shared().flush();
        QString all;
        QDirIterator files(*folder, {"*.log"}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    };
    const QString line = QString::fromUtf8("\xF0\x9F\x92\xA5 the previous run ended: ") + text;
    ASSERT_TRUE(test::waitFor([&] { return logText().contains(line); }));
    delegate.reset();
    launch();
    QCoreApplication::sendPostedEvents(); // the next launch's queued work has run
    EXPECT_EQ(logText().count(line), 1);
}

TEST(Window, TellsItsDelegateAboutFocusSizeAndClosing) {
    struct Recorder : platform::WindowDelegate {
        QStringList calls;
        bool allowClose = false;
        bool windowShouldClose() override {
            calls << "shouldClose";
            return allowClose;
        }
        void windowDidResignMain() override { calls << "resignMain"; }
        void windowDidMiniaturize() override { calls << "miniaturize"; }
    } recorder;
    platform::Window window;
    window.setDelegate(&recorder);

    QEvent activation(QEvent::ActivationChange); // a window never shown is not the active one
    QCoreApplication::sendEvent(&window, &activation);
    window.miniaturize();
    window.deminiaturize();
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    recorder.allowClose = true;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(recorder.calls, (QStringList{"resignMain", "miniaturize", "shouldClose", "shouldClose"}));
}

TEST_F(ApplicationShell, MenuActionsPostTheirRequests) {
    launchPastOnboarding();
    std::vector<bool> lookEnabled;
    platform::NotificationCenter::defaultCenter().addObserver(
        "enableVelmoraLook", &observerContext, [&](const platform::Notification& n) {
            if (const bool* on = std::any_cast<bool>(&n.object))
                lookEnabled.push_back(*on);
        });
    // Uninstall is disabled while there is no virtual camera; its action is called directly.
    delegate->mainMenuAction("installCamera")->trigger();
    delegate->didSelectUninstallExtension();
    delegate->mainMenuAction("reloadWebView")->trigger();
    delegate->mainMenuAction("turnEffectOff")->trigger();
    EXPECT_EQ(topMenu,
              (std::vector<TopMenuItem>{TopMenuItem::installExtension, TopMenuItem::uninstallExtension,
                                        TopMenuItem::reloadWebView, TopMenuItem::turnEffectOff}));
    // Switching the effect off from the main menu also shows the look as off in the capture bar.
    EXPECT_EQ(lookEnabled, std::vector<bool>{false});
    EXPECT_EQ(rawText(TopMenuItem::turnEffectOff), "turnEffectOff");
    EXPECT_EQ(topMenuItemFromRawText("reloadWebView"), TopMenuItem::reloadWebView);
    EXPECT_FALSE(topMenuItemFromRawText("TurnEffectOff").has_value());

    // The main window's content answers install requests only as far as it can today: it remembers an
    // uninstall was asked for.
    ASSERT_TRUE(mainWindow());
    auto* content = mainWindow()->findChild<MainInterfaceView*>();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->willUninstall);
}
