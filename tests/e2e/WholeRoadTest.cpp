#include "app/catalogue/list/ProductsVM.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/mainwindow/window/MiniCamWindowController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WelcomeWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/systemextensions/ExtensionBundle.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"
#include "tests/support/CameraClients.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QUuid>
#include <QWebEngineView>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora;
using test::waitFor;

namespace {

constexpr int lookTimeoutMs = 120000;

// Everything but the application: stand-ins, PipeWire, the extension program and a camera client.
class WholeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::KeyringFixture::start());
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        platform::AppConfig::shared().reload();
        // No session from an earlier case: its tokens, in the keyring the programs share, belong to another
        // stand-in, which this one refuses.
        UserSessionManager::shared().logout();
        // What an earlier launch of the application left in the shared settings.
        if (earlierLaunch()) {
            auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
            ASSERT_TRUE(suite);
            suite->set("webRtcClientId", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            suite->set("startCameraOnLaunch", true);
        }

        // These runs are about the camera, not onboarding: the user passed it for this version earlier.
        // The application's defaults as the program reads them, and as this process's in-process one does.
        platform::UserDefaults program(platform::Folders::config() + "/VelmoraCamera.conf");
        for (platform::UserDefaults* standard : {&program, &platform::UserDefaults::standard()}) {
            standard->set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
            standard->set("versionAndBuild", shellservices::appVersionWithBuild());
            standard->set("didPassOnboarding", true);
            standard->set("showOnboardingForDebug", false);
            standard->synchronize();
        }

        if (!extensionFirst())
            return;
        ASSERT_NO_FATAL_FAILURE(startExtension());
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(reader.waitForFrames(1, 60000));
        placeholder = reader.pixel(640, 360);
    }

    virtual bool earlierLaunch() const { return true; }
    // The extension runs before each case starts.
    virtual bool extensionFirst() const { return true; }

    void startExtension() {
        extension.setProcessChannelMode(QProcess::ForwardedChannels);
        extension.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
        ASSERT_TRUE(extension.waitForStarted());
        ASSERT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    }

    bool startApplication() {
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        application.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCamera"), {});
        return application.waitForStarted();
    }

    // The look the user wore last time, which the application's start puts on again.
    static void woreLastTime(const QString& lens) {
        platform::UserDefaults(platform::Folders::config() + "/VelmoraCamera.conf")
            .set("lastSelectedLens", lens);
    }

    void TearDown() override {
        // A case that ran the application in this process gives its bus name back: a program started by a
        // later case would otherwise hand over to this process and end.
        platform::DistributedNotificationCenter::shared().releaseOwnName();
        reader.stop();
        for (QProcess* p : {&application, &extension}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished();
        }
        endDetachedExtension();
        pipewire.stop();
    }

    // A copy the application started of its own is no child of this process: found by its bus name.
    static void endDetachedExtension() {
        auto* bus = QDBusConnection::sessionBus().interface();
        const QString name = platform::DistributedNotificationCenter::busName(
            platform::DistributedNotificationCenter::Program::Extension);
        const uint pid = bus ? bus->servicePid(name).value() : 0;
        if (pid == 0 || pid == uint(QCoreApplication::applicationPid()))
            return;
        ::kill(pid_t(pid), SIGTERM);
        if (!waitFor([&] { return !bus->isServiceRegistered(name).value(); }, 10000))
            ::kill(pid_t(pid), SIGKILL);
    }

    QColor lensColour(const QString& lensId) const {
        const QJsonArray lenses =
            standin.get(QUrl(standin.page() + "config.json")).json()[QStringLiteral("lenses")].toArray();
        for (const auto& lens : lenses)
            if (lens[QStringLiteral("id")].toString() == lensId)
                return QColor(lens[QStringLiteral("colour")].toString());
        return {};
    }

    // The camera client's picture shows the colour; gives how long that took, or -1.
    qint64 cameraShows(const QColor& colour) const {
        QElapsedTimer clock;
        clock.start();
        return reader.waitForCentre(colour, 40, lookTimeoutMs) ? clock.elapsed() : -1;
    }

    static bool saveScreenshot(const QImage& image, const QString& name) {
        QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
        return image.save(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + name + ".png");
    }
    bool saveFrame(const QString& name) const { return saveScreenshot(reader.lastFrame(), name); }

    // The application launched in this process up to its main window with the catalogue's view model;
    // null when it does not get there.
    static MainInterfaceViewController* launchInThisProcess(AppDelegate& delegate) {
        using Center = platform::DistributedNotificationCenter;
        if (!Center::shared().setOwnProgram(Center::Program::Application))
            return nullptr;
        delegate.launch();
        MainInterfaceViewController* controller = nullptr;
        const bool opened = waitFor([&] {
            for (const auto& welcome : delegate.welcomeWindowControllers()) {
                // Should onboarding show in this process all the same, its end opens the main window.
                if (!welcome->mainWindowController())
                    welcome->openMainWindow();
                if (welcome->mainWindowController())
                    controller = welcome->mainWindowController()->mainInterfaceViewController();
            }
            return controller != nullptr;
        });
        if (!opened || !waitFor([&] { return controller->productsVM() != nullptr; }))
            return nullptr;
        return controller;
    }

    std::string describe() const {
        return "camera centre " + reader.pixel(640, 360).name().toStdString() + " after " +
               std::to_string(reader.frames()) + " frames";
    }

    test::PipeWireFixture pipewire;
    test::StandinFixture standin;
    QProcess extension;
    QProcess application;
    test::CameraReader reader;
    QColor placeholder;
};

} // namespace

// The application in this process: a look picked in the catalogue appears in the camera client's picture,
// the start-camera switch of the main menu takes it away and brings it back.
TEST_F(WholeRoad, APickedLookAppearsInTheCameraAndTheMenuSwitchesItOffAndOn) {
    auto delegate = std::make_unique<AppDelegate>();
    MainInterfaceViewController* controller = launchInThisProcess(*delegate);
    ASSERT_TRUE(controller);
    ProductsVM* catalogue = controller->productsVM();
    ASSERT_TRUE(waitFor([&] { return catalogue->productsArray().size() >= 2; }, lookTimeoutMs));

    // The catalogue wears its first look with a lens by itself once the page has listed its lenses.
    ASSERT_TRUE(waitFor([&] { return !catalogue->selectedLensId().isEmpty(); }, lookTimeoutMs));
    const QString first = catalogue->selectedLensId();
    ASSERT_GE(cameraShows(lensColour(first)), 0) << describe();
    EXPECT_TRUE(
        saveScreenshot(controller->QWidget::window()->grab().toImage(), "main-window-wearing-a-look"));

    auto pick = [&](const QString& exceptLens) {
        const auto& items = catalogue->productsArray();
        auto it = std::find_if(items.begin(), items.end(), [&](const StoreProductModel& item) {
            return !item.product.lensId().isEmpty() && item.product.lensId() != exceptLens &&
                   lensColour(item.product.lensId()).isValid();
        });
        return it == items.end() ? StoreProductModel{} : *it;
    };
    const StoreProductModel lookA = pick(first);
    ASSERT_FALSE(lookA.product.lensId().isEmpty());
    const StoreProductModel lookB = pick(lookA.product.lensId());
    ASSERT_FALSE(lookB.product.lensId().isEmpty());

    std::vector<qint64> pickToFrame;
    for (const StoreProductModel& look : {lookA, lookB}) {
        platform::NotificationCenter::defaultCenter().post("applyLensNotification", look);
        const qint64 took = cameraShows(lensColour(look.product.lensId()));
        ASSERT_GE(took, 0) << look.product.lensId().toStdString() << ": " << describe();
        pickToFrame.push_back(took);
        EXPECT_TRUE(saveFrame("camera-" + look.product.lensId()));
    }
    std::printf("pick to first frame in the camera client: %lld ms, %lld ms\n", (long long)pickToFrame[0],
                (long long)pickToFrame[1]);

    // Off: the camera falls back to its placeholder. On again: the look returns.
    delegate->startCameraOnLaunch->trigger();
    ASSERT_GE(cameraShows(placeholder), 0) << describe();
    EXPECT_TRUE(saveFrame("camera-placeholder"));
    delegate->startCameraOnLaunch->trigger();
    ASSERT_GE(cameraShows(lensColour(lookB.product.lensId())), 0) << describe();
}

// The main window hidden: the page moves to the one-point window and keeps rendering and streaming, so a
// look picked meanwhile still reaches the camera client; showing the window takes the page back.
TEST_F(WholeRoad, WhileTheMainWindowIsHiddenThePageKeepsStreamingFromTheMiniCameraWindow) {
    auto delegate = std::make_unique<AppDelegate>();
    MainInterfaceViewController* controller = launchInThisProcess(*delegate);
    ASSERT_TRUE(controller);
    ProductsVM* catalogue = controller->productsVM();
    ASSERT_TRUE(waitFor([&] { return !catalogue->selectedLensId().isEmpty(); }, lookTimeoutMs));
    const QString first = catalogue->selectedLensId();
    ASSERT_GE(cameraShows(lensColour(first)), 0) << describe();
    QPointer<QWidget> page = controller->mainInterfaceView()->webView->pageView();
    ASSERT_TRUE(page);

    // The application hides (the main window's close button does this).
    platform::Application::shared().hide();
    QWidget* mainWindow = controller->QWidget::window();
    EXPECT_FALSE(mainWindow->isVisible());
    MiniCamWindowController& mini = MiniCamWindowController::shared();
    EXPECT_TRUE(mini.window()->isVisible());
    EXPECT_EQ(page->parentWidget(), mini.contentViewController());

    // The page still counts as on screen (a hidden page stops drawing its animation frames).
    QString visibility;
    static_cast<QWebEngineView*>(page.data())
        ->page()
        ->runJavaScript(QStringLiteral("document.visibilityState"),
                        [&](const QVariant& v) { visibility = v.toString(); });
    ASSERT_TRUE(waitFor([&] { return !visibility.isEmpty(); }));
    EXPECT_EQ(visibility, "visible");

    // Frames keep arriving, and a look picked now is rendered by the page and streamed to the camera.
    const int framesBefore = reader.frames();
    ASSERT_TRUE(reader.waitForFrames(framesBefore + 30, 60000)) << describe();
    StoreProductModel other;
    for (const StoreProductModel& item : catalogue->productsArray())
        if (!item.product.lensId().isEmpty() && item.product.lensId() != first &&
            lensColour(item.product.lensId()).isValid()) {
            other = item;
            break;
        }
    ASSERT_FALSE(other.product.lensId().isEmpty());
    platform::NotificationCenter::defaultCenter().post("applyLensNotification", other);
    ASSERT_GE(cameraShows(lensColour(other.product.lensId())), 0) << describe();
    EXPECT_TRUE(saveFrame("camera-while-main-window-hidden"));
    EXPECT_TRUE(mini.window()->isVisible());
    EXPECT_FALSE(mainWindow->isVisible());

    // The status menu's Open: the window is back with the page, the one-point window gone.
    platform::NotificationCenter::defaultCenter().post("deminiaturizeIfNeeded");
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_FALSE(mini.window()->isVisible());
    EXPECT_EQ(page->parentWidget(), controller->mainInterfaceView()->webView.data());
    ASSERT_TRUE(reader.waitForFrames(reader.frames() + 30, 60000)) << describe();
}

// The application as its own program: ending it leaves the camera on its placeholder, starting it again
// brings the last worn look back, and the extension runs on throughout.
TEST_F(WholeRoad, EndingTheApplicationLeavesThePlaceholderAndARestartBringsTheLookBack) {
    const QString lens = QStringLiteral("lens-cobalt");
    const QColor look = lensColour(lens);
    ASSERT_TRUE(look.isValid());
    woreLastTime(lens);
    ASSERT_TRUE(startApplication());
    ASSERT_GE(cameraShows(look), 0) << describe();

    application.terminate();
    ASSERT_TRUE(application.waitForFinished(test::scaledTimeout(30000)));
    ASSERT_GE(cameraShows(placeholder), 0) << describe();

    ASSERT_TRUE(startApplication());
    ASSERT_GE(cameraShows(look), 0) << describe();
    EXPECT_EQ(extension.state(), QProcess::Running);
}

// The extension runs before the application has ever run: no client identifier yet. The application's first
// run makes one, and the extension's next session picks it up, so the look still reaches the camera.
class WholeRoadFirstRun : public WholeRoad {
protected:
    bool earlierLaunch() const override { return false; }
};

TEST_F(WholeRoadFirstRun, TheExtensionStartedFirstStillShowsTheLookOfTheApplicationsFirstRun) {
    const QString lens = QStringLiteral("lens-cobalt");
    const QColor look = lensColour(lens);
    ASSERT_TRUE(look.isValid());
    woreLastTime(lens);
    ASSERT_TRUE(startApplication());
    ASSERT_GE(cameraShows(look), 0) << describe();
    EXPECT_TRUE(saveFrame("camera-after-first-run"));
}

// One camera whatever starts the extension: a copy started while another owns the extension's bus name
// says so and ends without publishing, the camera stays one node and one listed device, and the look
// stays on it. Either the extension runs first and is started again, or the application, started with
// none running, starts the installed one itself and then the person's service starts it too.
class OneCamera : public WholeRoad, public ::testing::WithParamInterface<bool> {
protected:
    bool extensionFirst() const override { return GetParam(); }
    void TearDown() override {
        WholeRoad::TearDown();
        QDir(platform::UserServiceExtensionBackend::installFolder(
                 platform::DistributedNotificationCenter::busName(
                     platform::DistributedNotificationCenter::Program::Extension)))
            .removeRecursively();
    }

    // Installed as the user's service, as onboarding leaves it: the application starts it at launch.
    static void installExtension() {
        platform::ExtensionBundles::setFolder(QStringLiteral(VELMORA_BINARY_DIR "/bin"));
        auto bundle = platform::ExtensionBundles::findBundled().bundle;
        platform::ExtensionBundles::setFolder({});
        ASSERT_TRUE(bundle);
        const QString folder = platform::UserServiceExtensionBackend::installFolder(bundle->identifier);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(bundle->executablePath, folder + "/VelmoraCameraExtension"));
        bundle->executablePath = folder + "/VelmoraCameraExtension";
        ASSERT_TRUE(bundle->writeInfo(folder + "/" + bundle->identifier + ".info"));
    }

    static int cameraNodes() {
        return int(test::PipeWireFixture::list("Node").count("node.name = \"velmora-camera\""));
    }

    // The cameras a device monitor lists: PipeWire's video sources, by the name they show. (Read from
    // PipeWire by a program of its own: GStreamer's PipeWire device provider, started and stopped in this
    // process beside its readers, corrupts the heap now and then.)
    static QStringList listedCameras() {
        QStringList names;
        for (const QString& node : test::PipeWireFixture::list("Node").split("\tid ")) {
            if (!node.contains("media.class = \"Video/Source\""))
                continue;
            const qsizetype at = node.indexOf("node.description = \"");
            if (at >= 0)
                names << node.mid(at + 20).section('"', 0, 0);
        }
        return names;
    }
};

TEST_P(OneCamera, ASecondCopyOfTheExtensionEndsAndTheCameraStaysOneWithTheLook) {
    const QString lens = QStringLiteral("lens-cobalt");
    const QColor look = lensColour(lens);
    ASSERT_TRUE(look.isValid());
    woreLastTime(lens);
    if (!extensionFirst()) {
        ASSERT_NO_FATAL_FAILURE(installExtension());
    }
    ASSERT_TRUE(startApplication());
    if (!extensionFirst()) {
        // The application's own copy.
        ASSERT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera", 60000));
        ASSERT_TRUE(reader.start());
    }
    ASSERT_GE(cameraShows(look), 0) << describe();

    // The second copy: the person's service, the run command, or the same command given twice.
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(second.waitForFinished(test::scaledTimeout(30000)));
    const QString said = QString::fromUtf8(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("another copy of the camera extension runs")) << said.toStdString();

    EXPECT_EQ(cameraNodes(), 1);
    EXPECT_EQ(listedCameras(), QStringList{"VELMORA CAMERA"});
    EXPECT_TRUE(reader.waitForCentre(look, 40, 10000)) << describe();
    // A reader that comes now sees the look too.
    test::CameraReader later;
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(later.waitForCentre(look, 40, lookTimeoutMs))
        << "centre " << later.pixel(640, 360).name().toStdString();
    EXPECT_TRUE(saveFrame(extensionFirst() ? "one-camera-extension-started-twice"
                                           : "one-camera-application-then-service"));
    if (extensionFirst()) {
        EXPECT_EQ(extension.state(), QProcess::Running);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, OneCamera, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "ExtensionTwice" : "ApplicationThenService";
});
