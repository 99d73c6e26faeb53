#include "app/core/rest/DeviceService.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/setup/onboarding/CamPermissionViewController.h"
#include "app/setup/onboarding/ConsentViewController.h"
#include "app/setup/onboarding/ExtPermissionViewController.h"
#include "app/setup/onboarding/WelcomeViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "platform/avfoundation/CaptureAuthorization.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/systemextensions/ScriptedExtensionBackend.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"
#include "tests/setup/FakeCaptureDevices.h"
#include "tests/setup/SetupTestSupport.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/XKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::platform;
using test::clickItem;
using test::FakeOpener;
using test::waitFor;

namespace {

// Shared ground for the cases: it owns the surroundings the application runs in and the delegate
// itself. A case starts the devices it needs before launch(), because SetUp starts PipeWire but no
// camera or microphone.
class OnboardingFlow : public ::testing::Test {
protected:
    // The order matters: leftovers of earlier cases go first, then the services start, then the
    // configuration is written and loaded. A failed ASSERT leaves SetUp at once, and the case body
    // does not run.
    void SetUp() override {
        ASSERT_TRUE(test::KeyringFixture::start());
        // A first start: nothing installed (a case that installs leaves its service entries, which the
        // next launch would start) and no settings.
        QFile::remove(UserServiceExtensionBackend::autostartPath(test::extensionIdentifier));
        QFile::remove(UserServiceExtensionBackend::unitPath(test::extensionIdentifier));
        QDir(UserServiceExtensionBackend::installFolder(test::extensionIdentifier)).removeRecursively();
        UserDefaults::standard().removeAll();
        // Events an earlier case left undelivered would reach this case's stand-in.
        QFile::remove(Folders::applicationSupport() + QStringLiteral("/analytics-queue.json"));
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        AppConfig::shared().reload();
        test::useBuiltExtension();
        using Center = DistributedNotificationCenter;
        ASSERT_TRUE(Center::shared().setOwnProgram(Center::Program::Application));
        // The main window a case reaches holds its timed checks off: on a loaded machine the extension
        // check came within the case, installed with the case's scripted answers and held it in an alert.
        MainInterfaceViewController::setStartupCheckDelays({std::chrono::hours(1), std::chrono::hours(1)});
    }
    void TearDown() override {
        // The delegate goes first, while the backend, the devices and PipeWire it may still use
        // are there. The settings undone below are shared by the whole process and would otherwise
        // reach the next case.
        delegate.reset();
        MainInterfaceViewController::setStartupCheckDelays({});
        SystemExtensionManager::shared().setBackend(nullptr);
        test::stopExtensionCopy();
        devices.stop();
        pipewire.stop();
        ExtensionBundles::setFolder({});
        CaptureAuthorization::setProbe({});
        CaptureAuthorization::reset();
    }

    // The assignment builds the new delegate before it destroys the old one. A case that plays a
    // second start therefore calls delegate.reset() first, so that two applications don't overlap.
    void launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->launch();
    }
    // Gives the newest controller, so after showOnboarding() it is the new road and not the one
    // from launch. The pointer is borrowed from the delegate and ends with it; launch() must have
    // been called. Null when the delegate holds no controller.
    WelcomeWindowController* welcome() const {
        return delegate->welcomeWindowControllers().empty()
                   ? nullptr
                   : delegate->welcomeWindowControllers().back().get();
    }
    // Counts the controllers that have gone on to a main window, whether or not that window is
    // visible. Cases compare it with 0 to show that onboarding has not ended, and with 1 to show
    // that no second main window was made.
    int mainWindows() const {
        int count = 0;
        for (const auto& w : delegate->welcomeWindowControllers())
            count += w->mainWindowController() != nullptr;
        return count;
    }
    // Gives the first main window in the controllers' order, or null when none has been reached.
    // Together with welcome(), which takes the last controller, this lets a case follow a new
    // onboarding road while it watches the older main window.
    platform::Window* mainWindow() const {
        for (const auto& w : delegate->welcomeWindowControllers())
            if (w->mainWindowController())
                return w->mainWindowController()->contentWindow();
        return nullptr;
    }
    // Takes null and answers false, so callers can pass a window that may not exist yet. Being
    // visible is not enough: the window must also be exposed by the window system before it is
    // clicked or photographed. Each round of the outer wait gives that up to 100 ms.
    static bool shows(QWidget* window) {
        return window &&
               waitFor([&] { return window->isVisible() && QTest::qWaitForWindowExposed(window, 100); });
    }

    // Welcome, consent and camera steps; gives the install step's controller.
    ExtPermissionViewController* walkToInstallStep(bool screenshots) {
        // A step that can't be reached ends the walk with null, so callers must assert the result
        // before using it. The EXPECT checks on the way only record a failure and let the walk go
        // on.
        WelcomeWindowController* road = welcome();
        if (!road || !shows(road->window()))
            return nullptr;
        auto* welcomeView = road->welcomeViewController()->window();
        if (screenshots) {
            // The intro clip plays before the picture is taken.
            QObject* intro = test::quickItem(welcomeView->quickView(), "introVideo");
            EXPECT_TRUE(intro && waitFor([&] { return intro->property("playbackState").toInt() == 1; }));
            EXPECT_TRUE(waitFor([&] { return intro->property("opacity").toDouble() >= 1.0; }));
            // The picture is taken once the clip has reached its look (its last second).
            QObject* player = welcomeView->quickView()->rootObject()->findChild<QObject*>("introPlayer");
            EXPECT_TRUE(player && waitFor([&] { return player->property("position").toLongLong() > 2000; }));
            EXPECT_TRUE(test::saveSetupScreenshot(welcomeView->grab().toImage(), "onboarding-welcome"));
        }
        if (!clickItem(welcomeView->quickView(), "welcomeContinue"))
            return nullptr;
        // The next controller is read straight after the click, without a wait: the click itself
        // must have made it. Only its window is given time to appear.
        if (!road->consentViewController() || !shows(road->consentViewController()->window()))
            return nullptr;
        EXPECT_FALSE(welcomeView->isVisible());
        auto* consent = road->consentViewController();
        if (screenshots) {
            EXPECT_TRUE(test::saveSetupScreenshot(consent->window()->grab().toImage(), "onboarding-consent"));
        }
        if (!clickItem(consent->window()->quickView(), "consentContinue"))
            return nullptr;
        if (!road->camPermissionViewController() || !shows(road->camPermissionViewController()->window()))
            return nullptr;
        auto* camera = road->camPermissionViewController();
        if (screenshots) {
            EXPECT_TRUE(test::saveSetupScreenshot(camera->window()->grab().toImage(),
                                                  "onboarding-camera-permission"));
        }
        if (!clickItem(camera->window()->quickView(), "camPermissionContinue"))
            return nullptr;
        // Unlike the earlier steps, this one is waited for: the camera step asks for access first,
        // and that answer arrives through a callback once the devices have been tried.
        if (!waitFor([&] { return road->extPermissionViewController() != nullptr; }, 60000))
            return nullptr;
        auto* install = road->extPermissionViewController();
        if (!shows(install->window()))
            return nullptr;
        EXPECT_FALSE(camera->window()->isVisible());
        if (screenshots) {
            EXPECT_TRUE(test::saveSetupScreenshot(install->window()->grab().toImage(),
                                                  "onboarding-extension-install"));
        }
        return install;
    }

    // The extension started by hand beside the application, as a local run starts it.
    static bool startExtensionBeside(QProcess& extension) {
        // The caller owns the process. A QProcess destroyed while its program runs kills that
        // program, so the object has to live as long as the extension is needed.
        extension.setProgram(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"));
        extension.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        extension.start();
        // Two waits in a row: the first only tells that the program was started, the second that
        // it can be seen running as the extension. If the start fails, the second is not tried.
        return extension.waitForStarted(30000) && waitFor([] { return test::extensionRuns(); }, 30000);
    }
    QStringList analyticsTypes() const {
        QStringList types;
        for (const QJsonValue& e : standin.analyticsEvents())
            types << e.toObject().value("event_type").toString();
        return types;
    }

    test::PipeWireFixture pipewire;
    test::FakeCaptureDevices devices;
    test::StandinFixture standin;
    // Declared last and so destroyed first, before the servers and devices above it, which is the
    // same order TearDown follows.
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

// An empty home: the welcome window leads through consent, camera and microphone, and the install of the
// extension as the user's service; the relaunched application opens the main window directly.
TEST_F(OnboardingFlow, AFirstStartLeadsThroughOnboardingAndTheNextStartSkipsIt) {
    // The devices run before the launch, so that the access step finds both a camera and a
    // microphone.
    ASSERT_TRUE(devices.start());
    launch();
    ExtPermissionViewController* install = walkToInstallStep(true);
    ASSERT_TRUE(install);
    EXPECT_FALSE(welcome()->camPermissionViewController()->microphoneMissing())
        << "the test's microphone is there";
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::video),
              CaptureAuthorizationStatus::authorized);
    EXPECT_EQ(mainWindows(), 0);

    std::vector<double> relaunches;
    // The hook stands in for the real relaunch, which would act on the test's own process. It must
    // be set before the click, because the install calls it when it is done.
    install->relaunch = [&](double seconds) { relaunches.push_back(seconds); };
    ASSERT_TRUE(clickItem(install->window()->quickView(), "installContinue"));
    // Checked straight after the click, while the install is still under way: the step is covered
    // from the first moment, so a second click can't start another install.
    EXPECT_TRUE(install->blurred());
    ASSERT_TRUE(waitFor([&] { return !relaunches.empty(); }, 60000));
    // Comparing the whole list checks two things at once: one relaunch was asked for, not more,
    // and its delay was 0.5 seconds.
    EXPECT_EQ(relaunches, std::vector<double>{0.5});
    EXPECT_TRUE(UserDefaults::standard().boolForKey("didPassOnboarding"));
    EXPECT_TRUE(test::extensionRuns());
    EXPECT_TRUE(QFileInfo::exists(UserServiceExtensionBackend::autostartPath(test::extensionIdentifier)));
    // A running process does not yet mean a camera on PipeWire, so the node is waited for before
    // the device service is asked.
    ASSERT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    EXPECT_TRUE(DeviceService::extensionIsActive());

    // The next start: the same version, onboarding passed, so the main window opens at once.
    delegate.reset();
    // Only the delegate is new here. The stored defaults and the installed extension stay from the
    // first half of the case, which is what makes this a second start.
    launch();
    ASSERT_TRUE(welcome());
    ASSERT_TRUE(shows(mainWindow()));
    // The welcome controller exists on this path too, since it holds the main window's controller;
    // its own window just stays hidden and no consent step is made.
    EXPECT_FALSE(welcome()->window()->isVisible());
    EXPECT_FALSE(welcome()->consentViewController());
    EXPECT_TRUE(test::saveSetupScreenshot(mainWindow()->grab().toImage(), "onboarding-then-main-window"));

    // Onboarding again from the menu ends at the main window that is already open.
    delegate->showOnboarding();
    // The second controller is the new road and becomes welcome(), while mainWindow() still finds
    // the window of the first. One main window at the end shows that the new road made none of its
    // own.
    ASSERT_EQ(delegate->welcomeWindowControllers().size(), 2u);
    install = walkToInstallStep(false);
    ASSERT_TRUE(install);
    ASSERT_TRUE(clickItem(install->window()->quickView(), "installContinue")); // the camera is present
    ASSERT_TRUE(waitFor([&] { return !install->window()->isVisible(); }));
    EXPECT_EQ(mainWindows(), 1);
    EXPECT_TRUE(mainWindow()->isVisible());
}

// Every step passes from the keyboard alone: Enter presses the step's main button, which has the focus, and
// Tab reaches the others ("Skip for now" here).
TEST_F(OnboardingFlow, EveryStepPassesFromTheKeyboard) {
    ASSERT_TRUE(devices.start());
    launch();
    WelcomeWindowController* road = welcome();
    ASSERT_TRUE(road && shows(road->window()));
    // Accepts a null step, because a step's controller does not exist until the step is reached.
    // It takes auto since the steps are of different classes.
    auto showing = [](auto* step) { return step && step->window()->isVisible(); };
    ASSERT_TRUE(test::typeKeysUntil("Return", road->welcomeViewController()->window(),
                                    [&] { return showing(road->consentViewController()); }));
    // The window has to be exposed before keys are typed for it, so each step is waited for before
    // the next Return.
    ASSERT_TRUE(shows(road->consentViewController()->window()));
    ASSERT_TRUE(test::typeKeysUntil("Return", road->consentViewController()->window(),
                                    [&] { return showing(road->camPermissionViewController()); }));
    ASSERT_TRUE(shows(road->camPermissionViewController()->window()));
    ASSERT_TRUE(test::typeKeysUntil("Return", road->camPermissionViewController()->window(),
                                    [&] { return showing(road->extPermissionViewController()); }));
    ExtPermissionViewController* install = road->extPermissionViewController();
    ASSERT_TRUE(shows(install->window()));
    std::vector<double> relaunches;
    install->relaunch = [&](double seconds) { relaunches.push_back(seconds); };

    QQuickItem* skip = test::quickItem(install->window()->quickView(), "skipInstall");
    ASSERT_TRUE(skip);
    // Return presses whatever has the focus, so the Tab walk must end on the skip button first.
    // With the focus still on the main button, Return would start an install instead; the empty
    // relaunch list below confirms that it did not.
    ASSERT_TRUE(test::typeKeysUntil("Tab", install->window(), [&] { return skip->hasActiveFocus(); }));
    ASSERT_TRUE(test::typeKeysUntil("Return", install->window(), [&] { return mainWindows() == 1; }));
    EXPECT_TRUE(UserDefaults::standard().boolForKey("didPassOnboarding"));
    EXPECT_TRUE(relaunches.empty());
    EXPECT_TRUE(shows(mainWindow()));
}

// When access is refused, the camera step shows its alert, makes no install step and becomes
// usable again. The probe is set before the launch, so that the refusal does not depend on the
// machine's own devices.
TEST_F(OnboardingFlow, WithoutACameraTheStepExplainsAndStays) {
    // No camera: nothing can be opened (the web engine's fake camera does not count here).
    CaptureAuthorization::setProbe([](CaptureMediaType) { return false; });
    const QString settings = QStringLiteral("https://settings.example.invalid/privacy/camera");
    AppConfig::shared().setValue(QStringLiteral("privacy/cameraSettings"), settings);
    // The address was put into the configuration shared by the whole process. The guard reloads it
    // on each way out of the case, including a failed ASSERT, which returns from the middle of the
    // body.
    const auto reload = qScopeGuard([] { AppConfig::shared().reload(); });
    launch();
    WelcomeWindowController* road = welcome();
    ASSERT_TRUE(road && shows(road->window()));
    ASSERT_TRUE(clickItem(road->welcomeViewController()->window()->quickView(), "welcomeContinue"));
    ASSERT_TRUE(road->consentViewController());
    ASSERT_TRUE(clickItem(road->consentViewController()->window()->quickView(), "consentContinue"));
    CamPermissionViewController* camera = road->camPermissionViewController();
    ASSERT_TRUE(camera && shows(camera->window()));
    ASSERT_TRUE(clickItem(camera->window()->quickView(), "camPermissionContinue"));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            // The test has no pointer to the alert, so it searches the application's top-level
            // widgets. The object name is checked before the cast, and the text as well, so that
            // the alert is known to be about the camera.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "permissionDeniedAlert" && w->isVisible() &&
                    static_cast<QMessageBox*>(w)->text() ==
                        CamPermissionViewController::cameraDeniedMessage())
                    alert = static_cast<QMessageBox*>(w);
            return alert != nullptr;
        },
        60000));
    EXPECT_TRUE(test::saveSetupScreenshot(alert->grab().toImage(), "onboarding-camera-denied"));
    // Its Preferences button opens the desktop's camera settings.
    FakeOpener opener;
    // The opener was made just before this click because it has to be in place to receive the
    // address; otherwise the click would go to the desktop.
    alert->findChild<QAbstractButton*>("preferencesButton")->click();
    ASSERT_TRUE(opener.waitForCalls(1));
    EXPECT_EQ(opener.opened(), QStringList{settings});
    // Being refused must not lead on: the next step's controller was never made, not merely left
    // hidden.
    EXPECT_FALSE(road->extPermissionViewController());
    EXPECT_TRUE(camera->window()->isVisible());
    // The step can be tried again once a camera is there.
    EXPECT_TRUE(waitFor([&] { return !camera->blurred(); }));
}

// Without a microphone the access step says, before the person goes on, that videos will have no sound;
// the step still leads on to the install step.
TEST_F(OnboardingFlow, WithoutAMicrophoneTheAccessStepSaysVideosHaveNoSound) {
    // The argument leaves the microphone out and keeps the camera, so access to the camera is
    // still granted and the step can lead on.
    ASSERT_TRUE(devices.start(false));
    launch();
    WelcomeWindowController* road = welcome();
    ASSERT_TRUE(road && shows(road->window()));
    ASSERT_TRUE(clickItem(road->welcomeViewController()->window()->quickView(), "welcomeContinue"));
    ASSERT_TRUE(road->consentViewController() && shows(road->consentViewController()->window()));
    ASSERT_TRUE(clickItem(road->consentViewController()->window()->quickView(), "consentContinue"));
    CamPermissionViewController* camera = road->camPermissionViewController();
    ASSERT_TRUE(camera && shows(camera->window()));
    QQuickItem* note = test::quickItem(camera->window()->quickView(), "noMicrophoneNote");
    ASSERT_TRUE(note);
    // The note is waited for because the search for a microphone may end after the window shows.
    // For a Quick item, visible also requires that its parents are visible.
    ASSERT_TRUE(waitFor([&] { return note->isVisible(); }, 30000));
    EXPECT_EQ(note->property("text").toString(), "No microphone was found: your videos will have no sound.");
    EXPECT_TRUE(camera->microphoneMissing());
    EXPECT_TRUE(test::saveSetupScreenshot(camera->window()->grab().toImage(),
                                          "onboarding-camera-permission-no-microphone"));
    ASSERT_TRUE(clickItem(camera->window()->quickView(), "camPermissionContinue"));
    ASSERT_TRUE(waitFor([&] { return road->extPermissionViewController() != nullptr; }, 60000));
    EXPECT_TRUE(shows(road->extPermissionViewController()->window()));
}

// With only the web base set, the consent window's links open the maker's fixed pages on it; a link no
// browser opens shows its address, to be copied.
TEST_F(OnboardingFlow, TheConsentLinksOpenTheFixedPagesOrShowTheirAddress) {
    auto& config = AppConfig::shared();
    // Emptying both specific links leaves the web base as the source of the addresses, so the
    // fixed paths are what gets tested.
    config.setValue(QStringLiteral("links/privacyPolicy"), QString());
    config.setValue(QStringLiteral("links/terms"), QString());
    const QUrl base(config.string(QStringLiteral("links/webBase")));
    // Without a host the resolved addresses would be bare paths, and the comparisons below would
    // no longer show that the links lead to the web base.
    ASSERT_FALSE(base.host().isEmpty());
    // A path that starts with a slash replaces the whole path of the base: a base ending in /shop/
    // still gives /pages/privacy-policy on the same host.
    const QString privacy = base.resolved(QUrl("/pages/privacy-policy")).toString();
    const QString terms = base.resolved(QUrl("/policies/terms-of-service")).toString();
    {
        SCOPED_TRACE("a browser");
        // The number is the answer the opener gives: with 0 the links count as opened, with the 3
        // used in the next block they do not. Each block has its own scope, so this opener and
        // window are gone before the next are made.
        FakeOpener browser(0);
        ConsentViewController consent;
        consent.window()->show();
        ASSERT_TRUE(shows(consent.window()));
        QQuickWidget* view = consent.window()->quickView();
        // The addresses can be looked for as they are, because they hold no character that the
        // text would have to escape for HTML.
        EXPECT_TRUE(consent.consentText().contains("href=\"" + privacy + "\""));
        EXPECT_TRUE(consent.consentText().contains("href=\"" + terms + "\""));
        ASSERT_TRUE(clickItem(view, "privacyPolicyLink"));
        ASSERT_TRUE(clickItem(view, "termsLink"));
        // Waits for both calls before comparing the list, which also checks that they came in the
        // order of the clicks.
        ASSERT_TRUE(waitFor([&] { return browser.opened().size() == 2; }));
        EXPECT_EQ(browser.opened(), (QStringList{privacy, terms}));
    }
    {
        SCOPED_TRACE("no browser");
        FakeOpener noBrowser(3);
        ConsentViewController consent;
        consent.window()->show();
        ASSERT_TRUE(shows(consent.window()));
        QQuickWidget* view = consent.window()->quickView();
        QQuickItem* box = test::quickItem(view, "linkAddressBox");
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isVisible());
        ASSERT_TRUE(clickItem(view, "termsLink"));
        ASSERT_TRUE(waitFor([&] { return box->isVisible(); }));
        EXPECT_EQ(noBrowser.opened(), QStringList{terms});
        EXPECT_EQ(test::quickItem(view, "linkAddressField")->property("text").toString(), terms);
        EXPECT_TRUE(
            test::saveSetupScreenshot(consent.window()->grab().toImage(), "onboarding-consent-no-browser"));
        // Tab reaches the address field, and a ring round it shows where the keyboard is.
        QQuickItem* field = test::quickItem(view, "linkAddressField");
        QQuickItem* ring = test::quickItem(view, "linkAddressFocusRing");
        ASSERT_TRUE(ring);
        EXPECT_FALSE(ring->isVisible());
        // The number of stops before the field is not fixed here, so Tab is pressed until the
        // field has the focus. The limit of 8 keeps the loop from running on: at 2 seconds a wait,
        // it gives up after about 16 seconds.
        for (int stop = 0; stop < 8 && !field->hasActiveFocus(); ++stop) {
            test::typeKeys("Tab", consent.window());
            waitFor([&] { return field->hasActiveFocus(); }, 2000);
        }
        ASSERT_TRUE(field->hasActiveFocus());
        // Taken while the field still has the focus; both the saved picture and the colour check
        // below use this one image.
        const QImage focused = consent.window()->grab().toImage();
        EXPECT_TRUE(test::saveSetupScreenshot(focused, "onboarding-consent-address-focused"));
        // Picks a point on the left edge of the ring, halfway down, and carries it from the ring
        // to the view and then to the window. The picture counts device pixels, so the point is
        // scaled: (40, 200) at a ratio of 2 is read at (80, 400).
        const QPoint edge =
            view->mapTo(consent.window(), ring->mapToScene(QPointF(1, ring->height() / 2)).toPoint());
        const QColor drawn = focused.pixelColor(edge * focused.devicePixelRatio());
        // Each channel may differ by up to 29, which leaves room for smoothing at the edge. Red
        // 0x3D is 61, so 32 to 90 passes; green 0x7B is 123, so 94 to 152; blue 0xFD is 253, so
        // 224 and up.
        EXPECT_TRUE(qAbs(drawn.red() - 0x3D) < 30 && qAbs(drawn.green() - 0x7B) < 30 &&
                    qAbs(drawn.blue() - 0xFD) < 30)
            << drawn.name().toStdString();
        ASSERT_TRUE(clickItem(view, "copyLinkAddress"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), terms);
        QGuiApplication::clipboard()->clear();
        // The other link, not opened either, puts its own address in the box.
        ASSERT_TRUE(clickItem(view, "privacyPolicyLink"));
        // The box is already visible from the first link, so its visibility would tell nothing.
        // The text is polled until it changes from the terms address to the privacy one.
        EXPECT_TRUE(waitFor([&] {
            return test::quickItem(view, "linkAddressField")->property("text").toString() == privacy;
        }));
    }
    // Drops the two emptied links from the shared configuration.
    config.reload();
}

// The menu's camera items follow the extension while the application runs, not only at launch.
TEST_F(OnboardingFlow, TheCameraItemsFollowTheExtensionAsItComesAndGoes) {
    launch();
    ASSERT_TRUE(welcome());
    // Each check looks at both menu items, so a state where both or neither are enabled fits
    // neither check and the waits below would fail.
    auto installOffered = [&] {
        return delegate->installCamera->isEnabled() && !delegate->uninstallCamera->isEnabled();
    };
    auto uninstallOffered = [&] {
        return !delegate->installCamera->isEnabled() && delegate->uninstallCamera->isEnabled();
    };
    EXPECT_TRUE(installOffered());
    // The second round shows that the menu still follows the extension after it has gone away
    // once. Each round starts a new process.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess extension;
        ASSERT_TRUE(startExtensionBeside(extension));
        EXPECT_TRUE(waitFor(uninstallOffered, 30000));
        extension.terminate();
        // The process must have ended before the menu is checked, since terminate() only asks it
        // to stop and returns at once.
        ASSERT_TRUE(extension.waitForFinished(30000));
        EXPECT_TRUE(waitFor(installOffered, 30000));
    }
}

// A camera already running beside the application (a local run starts it so) is said on the install step,
// and "Install camera" registers it to start with the session, keeping the running copy as the camera.
TEST_F(OnboardingFlow, ACameraRunningBesideTheApplicationIsSaidAndInstalled) {
    ASSERT_TRUE(devices.start());
    QProcess extension;
    ASSERT_TRUE(startExtensionBeside(extension));
    // The camera is on PipeWire before the application launches, so the install step meets it as
    // already running and not as one that appears later.
    ASSERT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    launch();
    ExtPermissionViewController* install = walkToInstallStep(false);
    ASSERT_TRUE(install);
    QQuickItem* said = test::quickItem(install->window()->quickView(), "runsBesideLabel");
    ASSERT_TRUE(said);
    ASSERT_TRUE(waitFor([&] { return said->isVisible(); }));
    EXPECT_TRUE(install->runsBesideApplication());
    EXPECT_TRUE(
        test::saveSetupScreenshot(install->window()->grab().toImage(), "onboarding-extension-beside"));

    std::vector<double> relaunches;
    install->relaunch = [&](double seconds) { relaunches.push_back(seconds); };
    ASSERT_TRUE(clickItem(install->window()->quickView(), "installContinue"));
    ASSERT_TRUE(waitFor([&] { return !relaunches.empty(); }, 60000));
    EXPECT_TRUE(UserDefaults::standard().boolForKey("didPassOnboarding"));
    EXPECT_TRUE(QFileInfo::exists(UserServiceExtensionBackend::autostartPath(test::extensionIdentifier)));
    EXPECT_TRUE(UserServiceExtensionBackend::installedBundle(test::extensionIdentifier));
    // The copy that ran stays the camera: no second one was started beside it.
    const QDBusReply<uint> owner =
        QDBusConnection::sessionBus().interface()->servicePid(test::extensionIdentifier);
    ASSERT_TRUE(owner.isValid());
    // The extension owns its identifier as a name on the session bus, and the bus gives the
    // process id of the owner. It matches the process started above only if no other copy has
    // taken over the name.
    EXPECT_EQ(static_cast<qint64>(owner.value()), extension.processId());
    EXPECT_EQ(extension.state(), QProcess::Running);
    // Once the camera is installed, it no longer counts as merely running beside the application,
    // so the label goes away.
    EXPECT_TRUE(waitFor([&] { return !said->isVisible(); }));
}

// The install step's outcomes as the user meets them, and what onboarding reports to analytics.
TEST_F(OnboardingFlow, TheInstallStepsOutcomesAndTheirAnalytics) {
    ASSERT_TRUE(devices.start());
    auto backend = std::make_shared<ScriptedExtensionBackend>();
    // The lookup is answered with an empty list, so nothing appears to be installed and the step
    // sends an activation request. The backend is set before the launch, so that no request
    // reaches the real one.
    backend->script[SystemExtensionRequest::Kind::properties] = {ScriptedExtensionBackend::Answer::found({})};
    SystemExtensionManager::shared().setBackend(backend);
    // Counts the activation requests since the backend was made. The total is not reset between
    // rows, so it is compared with the running number of clicks.
    auto activations = [&] {
        return std::count_if(backend->performed.begin(), backend->performed.end(), [](const auto& p) {
            return p.first == SystemExtensionRequest::Kind::activation;
        });
    };
    launch();
    ExtPermissionViewController* install = walkToInstallStep(false);
    ASSERT_TRUE(install);
    int relaunches = 0, terminations = 0;
    // Both hooks must be replaced before the first click: the reboot answer asks to terminate,
    // which would otherwise end the test program.
    install->relaunch = [&](double) { ++relaunches; };
    install->terminate = [&] { ++terminations; };

    // The step's alerts are modal: a timer answers them with "Ok" and keeps their texts.
    QStringList alerts;
    QTimer answer;
    // A modal alert runs its own event loop while the code that opened it waits, and the timer
    // still fires inside that loop. Without it the alert would stay open and the case would hang.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->objectName() == "okAlert" && box->isVisible() && !box->buttons().isEmpty()) {
                // The text is kept before the click, because the click closes the box. Looking
                // only at visible boxes keeps one that is already answered from being noted twice.
                alerts << box->text();
                box->buttons().front()->click();
            }
        }
    });
    answer.start(50);

    using Answer = ScriptedExtensionBackend::Answer;
    // One click on install: the answers the backend plays, the alert texts they must lead to, and
    // how often the application is asked to terminate.
    struct Row {
        const char* name;
        std::vector<Answer> answers;
        QStringList alerts;
        int terminations;
    };
    // The failure shows the backend's own message, the needed approval shows no alert, and only
    // the reboot answer both shows a message and asks to terminate.
    const std::vector<Row> rows = {
        {"failed",
         {Answer::failed({2, "The folder /nowhere could not be created."})},
         {"The folder /nowhere could not be created."},
         0},
        {"needs approval", {Answer::needsApproval()}, {}, 0},
        {"after reboot",
         {Answer::finished(SystemExtensionRequestResult::willCompleteAfterReboot)},
         {"Please reboot system for changes to take effect."},
         1},
    };
    int clicks = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        alerts.clear();
        terminations = 0;
        // The script is replaced before the click, since the click sends the request that uses it
        // up.
        backend->script[SystemExtensionRequest::Kind::activation] = row.answers;
        ASSERT_TRUE(clickItem(install->window()->quickView(), "installContinue"));
        ++clicks;
        // The request is waited for first. The approval row expects no alerts, so its empty list
        // would match before the click had any effect.
        ASSERT_TRUE(waitFor([&] { return activations() == clicks; }));
        ASSERT_TRUE(waitFor([&] { return alerts.size() == row.alerts.size(); }, 30000));
        EXPECT_EQ(alerts, row.alerts);
        EXPECT_TRUE(waitFor([&] { return terminations == row.terminations; }));
        // The step stays, unblurred, for another try or a skip; nothing relaunched.
        if (row.terminations == 0) {
            // The cover fades away before the step takes clicks again.
            QQuickItem* cover = test::quickItem(install->window()->quickView(), "extPermissionBlur");
            ASSERT_TRUE(cover);
            EXPECT_TRUE(waitFor([&] { return !install->blurred() && !cover->isVisible(); }));
        }
        EXPECT_TRUE(install->window()->isVisible());
        EXPECT_EQ(relaunches, 0);
        EXPECT_EQ(mainWindows(), 0);
    }
    // A failed, waiting or unfinished install must not count as passed; otherwise the next start
    // would skip onboarding without a camera.
    EXPECT_FALSE(UserDefaults::standard().boolForKey("didPassOnboarding"));
    EXPECT_EQ(activations(), clicks);

    // Each step's continue was reported once, the install's at every click. (The camera is there, so its
    // access is known without asking, and the granted-access event does not come.)
    const QStringList expected = {"desktop_app_start",
                                  "desktop_intro_continue",
                                  "desktop_privacy_notice_continue",
                                  "desktop_open_setings_continue",
                                  "desktop_open_setings_continue",
                                  "desktop_open_setings_continue"};
    ASSERT_TRUE(
        waitFor([&] { return analyticsTypes().count("desktop_open_setings_continue") == clicks; }, 60000))
        << analyticsTypes().join(", ").toStdString();
    // Only types with this prefix are compared, so other events the application sends don't
    // disturb the exact order.
    QStringList onboarding;
    for (const QString& type : analyticsTypes())
        if (type.startsWith("desktop_"))
            onboarding << type;
    EXPECT_EQ(onboarding, expected) << analyticsTypes().join(", ").toStdString();

    // Skip (on the next start, as the reboot's answer ended this one): onboarding ends at the main window
    // without an install and without an install event.
    delegate.reset();
    // The flag is still unset, so this launch begins at the welcome step again, with the scripted
    // backend still in place.
    launch();
    install = walkToInstallStep(false);
    ASSERT_TRUE(install);
    ASSERT_TRUE(clickItem(install->window()->quickView(), "skipInstall"));
    ASSERT_TRUE(waitFor([&] { return !install->window()->isVisible(); }));
    EXPECT_EQ(mainWindows(), 1);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("didPassOnboarding"));
    EXPECT_EQ(activations(), clicks);
    ASSERT_TRUE(waitFor([&] { return analyticsTypes().count("desktop_app_start") == 2; }, 60000));
    EXPECT_EQ(analyticsTypes().count("desktop_open_setings_continue"), clicks);
}

// Names become links only at their first occurrence and only with a usable address. Here the
// second PRIVACY POLICY stays plain, and so does TERMS, whose address is not valid. The rest is
// escaped for HTML: the ampersand in the address becomes &amp; and the tag becomes visible text.
TEST_F(OnboardingFlow, TheConsentTextLinksTheFirstOccurrenceOfEachName) {
    const QString text = ConsentViewController::setupConsentText(
        "A PRIVACY POLICY, TERMS and PRIVACY POLICY <b>",
        {{"PRIVACY POLICY", "https://example.invalid/pp?a=1&b=2"}, {"TERMS", "not an address"}});
    EXPECT_EQ(text,
              "A <a href=\"https://example.invalid/pp?a=1&amp;b=2\" style=\"color:#121214; text-decoration: "
              "underline; font-family:'TTHoves-Regular'; font-size:16px;\">PRIVACY POLICY</a>, TERMS and "
              "PRIVACY POLICY &lt;b&gt;");
    // The window's own text must link both of its names, so a name that no longer occurs in the
    // wording would show up here as a missing link.
    ConsentViewController consent;
    EXPECT_EQ(consent.consentText().count("<a href"), 2);
    EXPECT_TRUE(consent.consentText().contains(">PRIVACY POLICY</a>"));
    EXPECT_TRUE(consent.consentText().contains(">TERMS AND CONDITIONS</a>"));
}

// The check compares the stored version with the running one and clears the passed flag when they
// differ. It works on the stored defaults alone, so no launch is needed.
TEST_F(OnboardingFlow, ANewBuildRunsOnboardingAgain) {
    auto& defaults = UserDefaults::standard();
    struct Row {
        QVariant stored;
        bool passedBefore;
        bool passedAfter;
    };
    const QString current = shellservices::appVersionWithBuild();
    // The flag starts as true in each row and survives only when the stored value equals the
    // current version. No value, a longer string and a number all count as a change: if the
    // current one were 1.0, then 1.01 would differ.
    const std::vector<Row> rows = {
        {QVariant(), true, false},
        {QVariant(current), true, true},
        {QVariant(current + "1"), true, false},
        {QVariant(42), true, false},
    };
    for (const Row& row : rows) {
        defaults.set("versionAndBuild", row.stored);
        defaults.set("didPassOnboarding", row.passedBefore);
        WelcomeViewController::checkVersionChanged();
        EXPECT_EQ(defaults.boolForKey("didPassOnboarding"), row.passedAfter)
            << row.stored.toString().toStdString();
        // The current version is written back in each row, so the next start sees no change and
        // keeps a flag that has been set in the meantime.
        EXPECT_EQ(defaults.stringForKey("versionAndBuild"), current);
    }
}
