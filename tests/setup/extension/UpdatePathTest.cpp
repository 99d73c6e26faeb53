#include "app/core/rest/UserSessionManager.h"
#include "app/mainwindow/window/MainInterfaceView.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/setup/extension/CameraExtensionActions.h"
#include "app/setup/extension/CameraExtensionService.h"
#include "app/setup/onboarding/ExtPermissionViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/systemextensions/ScriptedExtensionBackend.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"
#include "tests/setup/SetupTestSupport.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::platform;
using Answer = ScriptedExtensionBackend::Answer;

namespace {

// The main window's reactions to extension outcomes, with what they reach outside recorded.
class ExtensionActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::useBuiltExtension();
        backend = std::make_shared<ScriptedExtensionBackend>();
        SystemExtensionManager::shared().setBackend(backend);
        actions.showAlert = [this](const QString& m) { alerts.append(m); };
        actions.updateCameraMenuItems = [this] { ++menuRefreshes; };
        actions.relaunch = [this](double s) { relaunches.push_back(s); };
        actions.terminate = [this] { ++terminations; };
    }
    void TearDown() override {
        SystemExtensionManager::shared().setBackend(nullptr);
        ExtensionBundles::setFolder({});
    }
    void answerWith(SystemExtensionRequest::Kind kind, std::vector<Answer> answers) {
        backend->script = {{kind, std::move(answers)}};
    }

    std::shared_ptr<ScriptedExtensionBackend> backend;
    CameraExtensionActions actions;
    QStringList alerts;
    int menuRefreshes = 0;
    std::vector<double> relaunches;
    int terminations = 0;
    test::FakeOpener opener;
};

TEST_F(ExtensionActionsTest, CompletedRelaunchesAfterAnInstallAndRefreshesTheMenuAfterAnUninstall) {
    answerWith(SystemExtensionRequest::Kind::activation,
               {Answer::finished(SystemExtensionRequestResult::completed)});
    actions.installTap();
    ASSERT_TRUE(test::waitFor([&] { return !relaunches.empty(); }));
    EXPECT_EQ(relaunches, std::vector<double>{0.5});
    EXPECT_EQ(menuRefreshes, 0);

    answerWith(SystemExtensionRequest::Kind::deactivation,
               {Answer::finished(SystemExtensionRequestResult::completed)});
    actions.uninstallTap();
    ASSERT_TRUE(test::waitFor([&] { return menuRefreshes == 1; }, 10000));
    EXPECT_FALSE(actions.willUninstall);
    EXPECT_EQ(relaunches.size(), 1u);
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(opener.opened().isEmpty());
}

TEST_F(ExtensionActionsTest, FailuresAndRebootNoticesAreShown) {
    const std::vector<std::pair<Answer, QString>> rows = {
        {Answer::failed(
             {4, "App containing System Extension to be activated must be in /Applications folder."}),
         "Please ensure the VELMORA Camera is located in the \"Applications\" folder. If not, move it there "
         "and "
         "then relaunch the app. Thank you!"},
        {Answer::failed({3, "The camera extension did not start."}), "The camera extension did not start."},
        {Answer::failed({0, ""}), ""},
        {Answer::finished(SystemExtensionRequestResult::willCompleteAfterReboot),
         "Finished with result: Will Complete After Reboot"},
    };
    for (const auto& [answer, alert] : rows) {
        alerts.clear();
        answerWith(SystemExtensionRequest::Kind::activation, {answer});
        actions.installTap();
        ASSERT_TRUE(test::waitFor([&] { return !alerts.isEmpty(); }));
        EXPECT_EQ(alerts, QStringList{alert});
    }
    EXPECT_TRUE(relaunches.empty());
    // The debug window's main text carries the capitalised outcome.
    EXPECT_TRUE(UserSessionManager::shared().debugMainText().contains("Willcompleteafterreboot"));
}

// A replacement and a found version only inform, in the debug window; each screen that installs names the
// replacement in its own words.
TEST_F(ExtensionActionsTest, ReplacementsAndFoundVersionsAreToldInTheDebugWindow) {
    ExtPermissionViewController step;
    using Handler = std::function<void(InstallResult, const QString&)>;
    const std::vector<std::pair<Handler, QString>> screens = {
        {[this](InstallResult r, const QString& m) { actions.handleInstallResult(r, m, std::nullopt); },
         QString::fromUtf8("\xF0\x9F\x94\x81 extension replacement info: ")},
        {[&step](InstallResult r, const QString& m) { step.handleInstallResult(r, m, std::nullopt); },
         QString::fromUtf8("\xF0\x9F\x94\x81 replace info: ")},
    };
    const auto& session = UserSessionManager::shared();
    int row = 0;
    for (const auto& [handle, replaceLabel] : screens) {
        SCOPED_TRACE(++row);
        const QString replacing = QStringLiteral("Replacing extension version 0.%1 with 1.0.0").arg(row);
        handle(InstallResult::replace, replacing);
        EXPECT_TRUE(session.debugExtensionText().endsWith("] " + replaceLabel + replacing + "\n\n"));
        const QString version = QStringLiteral("1.0.%1").arg(row);
        handle(InstallResult::foundProperties, version);
        EXPECT_TRUE(session.debugExtensionText().endsWith(
            QString::fromUtf8("] \xF0\x9F\x91\xBB found camera with version ") + version + "\n\n"));
    }
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(relaunches.empty());
}

// The update sheet's UPDATE, against the stand-in announcing a newer version: the extension is removed,
// the new version's download is opened and the application ends.
class UpdatePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::KeyringFixture::start());
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        AppConfig::shared().reload();
        // A guest of this case's stand-in: a token an earlier case kept is one this stand-in refuses, and
        // the version check would end with it.
        auto& session = UserSessionManager::shared();
        session.logout();
        session.setGuestTokens();
        ASSERT_EQ(standin.post(QUrl(standin.control() + "settings"), R"({"macosVersion": "99.0.0"})").status,
                  200);
        test::useBuiltExtension();
        using Center = DistributedNotificationCenter;
        ASSERT_TRUE(Center::shared().setOwnProgram(Center::Program::Application));
        // Onboarding was passed for this version at an earlier launch.
        auto& defaults = UserDefaults::standard();
        defaults.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
        defaults.set("versionAndBuild", shellservices::appVersionWithBuild());
        defaults.set("didPassOnboarding", true);
        defaults.set("showOnboardingForDebug", false);
    }
    void TearDown() override {
        delegate.reset();
        MainInterfaceViewController::setStartupCheckDelays({});
        test::stopExtensionCopy();
        pipewire.stop();
        ExtensionBundles::setFolder({});
    }

    // The application launched as at a start after onboarding, up to its main window: the window's
    // controller and its reactions to extension outcomes. The cases run the window's checks themselves:
    // its own timed ones would come at any step on a loaded machine, and the extension check, after an
    // update had removed the extension and the application, its ending only counted, lived on, installed
    // it again and relaunched the test program.
    void launchToTheMainWindow() {
        MainInterfaceViewController::setStartupCheckDelays({std::chrono::hours(1), std::chrono::hours(1)});
        delegate = std::make_unique<AppDelegate>();
        delegate->launch();
        ASSERT_TRUE(test::waitFor([&] {
            for (const auto& welcome : delegate->welcomeWindowControllers())
                if (welcome->mainWindowController())
                    controller = welcome->mainWindowController()->mainInterfaceViewController();
            return controller != nullptr;
        }));
        ASSERT_TRUE(controller->mainInterfaceView());
        actions = controller->mainInterfaceView()->extensionActions();
        ASSERT_TRUE(actions);
    }

    test::PipeWireFixture pipewire;
    test::StandinFixture standin;
    std::unique_ptr<AppDelegate> delegate;
    MainInterfaceViewController* controller = nullptr;
    CameraExtensionActions* actions = nullptr;
    test::FakeOpener opener;
};

TEST_F(UpdatePathTest, UpdateRemovesTheExtensionOpensTheDownloadAndEnds) {
    // The extension is installed and runs.
    CameraExtensionService installer;
    bool installed = false;
    installer.statusCallback = [&](InstallResult r, const QString&, const auto&) {
        installed = installed || r == InstallResult::completed;
    };
    installer.activateExtension();
    ASSERT_TRUE(test::waitFor([&] { return installed; }, 60000));
    ASSERT_TRUE(test::extensionRuns());

    ASSERT_NO_FATAL_FAILURE(launchToTheMainWindow());
    int terminations = 0;
    actions->terminate = [&] { ++terminations; };

    controller->checkAppVersion();
    QQuickWidget* sheet = nullptr;
    ASSERT_TRUE(test::waitFor(
        [&] {
            sheet = qobject_cast<QQuickWidget*>(controller->hostVersionView());
            return sheet && sheet->rootObject() && sheet->isVisible();
        },
        60000));
    auto* button = sheet->rootObject()->findChild<QQuickItem*>("updateButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return button->isVisible() && button->opacity() > 0.9; }));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(sheet, Qt::LeftButton, {}, centre.toPoint());

    ASSERT_TRUE(test::waitFor([&] { return terminations == 1; }, 60000));
    ASSERT_TRUE(opener.waitForCalls(1));
    EXPECT_EQ(opener.opened(),
              QStringList{QUrl(standin.setting("links/downloadPage")).toString(QUrl::FullyEncoded)});
    // The extension ends and its autostart entry goes on their own time, which a loaded machine stretches.
    EXPECT_TRUE(test::waitFor([] { return !test::extensionRuns(); }));
    EXPECT_TRUE(test::waitFor([] {
        return !QFileInfo::exists(UserServiceExtensionBackend::autostartPath(test::extensionIdentifier));
    }));
    EXPECT_FALSE(actions->willUninstall);
}

// After an application update the older extension still runs, its camera not on PipeWire yet (the check
// comes before it gets there): the main window's check finds it older and installs the shipped one in its
// place, instead of leaving the old camera for good.
TEST_F(UpdatePathTest, AnOlderExtensionThatStillRunsIsReplacedByTheShippedOne) {
    const auto shipped = ExtensionBundles::findBundled().bundle;
    ASSERT_TRUE(shipped);
    const QString folder = UserServiceExtensionBackend::installFolder(shipped->identifier);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Installed is installed for every later case of this program: it goes again, as it came.
    auto uninstall = qScopeGuard([&] {
        test::stopExtensionCopy();
        QDir(folder).removeRecursively();
        QFile::remove(UserServiceExtensionBackend::autostartPath(shipped->identifier));
        DesktopEntry::remove(CameraExtensionService::desktopEntryIdentifier());
    });
    ExtensionBundle older = *shipped;
    older.shortVersion = QStringLiteral("0.9");
    older.version = QStringLiteral("1");
    older.executablePath = folder + "/" + QFileInfo(shipped->executablePath).fileName();
    ASSERT_TRUE(QFile::copy(shipped->executablePath, older.executablePath));
    ASSERT_TRUE(older.writeInfo(folder + "/" + shipped->identifier + ".info"));
    QProcess oldCopy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PIPEWIRE_REMOTE", "velmora-no-pipewire-here");
    oldCopy.setProcessEnvironment(environment);
    oldCopy.start(older.executablePath, {});
    ASSERT_TRUE(test::waitFor([] { return test::extensionRuns(); }, 30000));

    ASSERT_NO_FATAL_FAILURE(launchToTheMainWindow());
    std::vector<double> relaunches;
    actions->relaunch = [&](double seconds) { relaunches.push_back(seconds); };

    controller->installExtensionIfNeeded();
    ASSERT_TRUE(test::waitFor([&] { return !relaunches.empty(); }, 60000))
        << UserSessionManager::shared().debugExtensionText().right(2000).toStdString();
    const auto& session = UserSessionManager::shared();
    EXPECT_TRUE((session.debugMainText() + session.debugExtensionText())
                    .contains("Replacing extension version 0.9 with " + shipped->shortVersion));
    const auto installed = UserServiceExtensionBackend::installedBundle(shipped->identifier);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->shortVersion, shipped->shortVersion);
    EXPECT_EQ(installed->version, shipped->version);
    // The old copy went for the new one, whose camera PipeWire shows.
    EXPECT_TRUE(test::waitFor([&] { return oldCopy.state() == QProcess::NotRunning; }, 20000));
    EXPECT_TRUE(test::extensionRuns());
    EXPECT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
}

} // namespace
