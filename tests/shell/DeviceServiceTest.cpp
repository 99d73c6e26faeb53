/*
 * Tests how the camera is found among the capture devices and what the log says when it is
 * missing. Several tests put a fixed device list in place of real discovery, while the last one
 * starts PipeWire and the extension program and looks for the camera that appears. The reasons for
 * an absence rest on who owns the bus name, what is installed and whether the camera was listed
 * earlier. The device source and the session bus outlive a single test, so guards and clean-up
 * steps undo the changes.
 */
#include "app/core/rest/DeviceService.h"
#include "app/shell/ShellServices.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include "platform/systemextensions/ExtensionBundle.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using velmora::DeviceService;
using velmora::platform::CaptureDevice;
using velmora::platform::CaptureDeviceDiscovery;

namespace {
// Replaces the shared device source for as long as the guard lives. The destructor sets an empty
// source and does not bring back an earlier guard's list, so guards must follow one another and
// not nest.
struct DevicesGuard {
    explicit DevicesGuard(std::vector<CaptureDevice> devices) {
        CaptureDeviceDiscovery::setSource([devices] { return devices; });
    }
    ~DevicesGuard() { CaptureDeviceDiscovery::setSource({}); }
};

// Opens the debug window before asking for its view. Without a view the text is empty, so a
// waiting caller sees no match and tries again.
QString debugMainText() {
    velmora::shellservices::showDebugWindow();
    auto* view = velmora::test::debugView();
    return view ? view->mainText() : QString();
}
} // namespace

TEST(DeviceService, FindsTheVirtualCameraByNameInAnyCase) {
    struct Row {
        std::vector<QString> names;
        bool present;
    };
    // The name has to contain the word in one piece: velmoraCam matches, VEL MORA fails because of
    // the space, and an empty list gives false.
    const std::vector<Row> rows{
        {{"VELMORA CAMERA"}, true},
        {{"Integrated Webcam", "velmoraCam"}, true},
        {{"VeLmOrA"}, true},
        {{"Integrated Webcam", "VEL MORA"}, false},
        {{}, false},
    };
    for (const auto& row : rows) {
        std::vector<CaptureDevice> devices;
        for (const auto& n : row.names)
            devices.push_back({n, "id-" + n});
        DevicesGuard guard(devices);
        EXPECT_EQ(DeviceService::extensionIsActive(), row.present) << row.names.size();
    }
}

TEST(DeviceService, LogsOnlyTheFirstMatchOrTheAbsence) {
    ASSERT_TRUE(velmora::test::KeyringFixture::start());
    {
        // Both names match, so the ID tells which one was logged. The inner scope ends this guard
        // before the next one is made; ending it later would clear the new list.
        DevicesGuard guard({{"VELMORA CAMERA", "first-id"}, {"velmora second", "second-id"}});
        ASSERT_TRUE(DeviceService::extensionIsActive());
    }
    const QString marker = DeviceService::debugMarker();
    ASSERT_TRUE(velmora::test::waitFor([&] { return debugMainText().contains("first-id"); }));
    const QString text = debugMainText();
    EXPECT_TRUE(text.contains(marker + marker +
                              "VELMORA CAMERA is installed with ID first-id in method: "
                              "extensionIsActive"));
    EXPECT_FALSE(text.contains("second-id"));

    // The camera listed a moment ago is gone, its program not installed as the user's service (the run
    // command's, or a crashed one that nothing started again yet): away, not uninstalled.
    DevicesGuard none({});
    // The capture spans just this call, so earlier output cannot satisfy the checks. The word
    // "away" depends on the successful look above: with no earlier listing the reason would be
    // "NOT installed".
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DeviceService::extensionIsActive());
    const std::string out = testing::internal::GetCapturedStdout();
    const QString absent = "only regular cameras are available, VELMORA camera is away: its program ended";
    EXPECT_NE(out.find(absent.toStdString()), std::string::npos);
    EXPECT_TRUE(velmora::test::waitFor([&] { return debugMainText().contains(absent); }));
    EXPECT_FALSE(QString::fromStdString(out).contains("NOT installed"));
}

// Without its camera listed the log tells a restarting camera (a copy owns the extension's bus name, or it
// is installed as the user's service, which starts it again) and one that was listed before (started from
// outside the service) from one that is not installed.
TEST(DeviceService, TellsARestartingCameraFromOneNotInstalled) {
    using velmora::platform::UserServiceExtensionBackend;
    const QString identifier = "com.velmoracamera.Extension";
    struct Row {
        bool nameOwned;
        bool installed;
        bool listedBefore;
        QString says;
    };
    const QString runs = "VELMORA camera is restarting: its program runs, its camera is not listed yet";
    // An owned bus name decides first, whatever was listed before. With the name free, an
    // installed service means restarting; with neither, the earlier listing separates "away" from
    // "NOT installed".
    const std::vector<Row> rows{
        {true, false, false, runs},
        {true, false, true, runs},
        {false, true, true, "VELMORA camera is restarting: it is installed, its program is not running yet"},
        {false, false, true,
         "VELMORA camera is away: its program ended, and nothing starts it again but "
         "whoever started it (it is not installed as the user's service)"},
        {false, false, false, "VELMORA camera is NOT installed"},
    };
    for (const auto& row : rows) {
        const QString folder = UserServiceExtensionBackend::installFolder(identifier);
        // Builds a small installation: the bundle is looked up in the build folder, the folder
        // setting is cleared at once, and the program is linked into the install folder.
        // executablePath is changed before writeInfo so that the info is written for the link and
        // not for the build's copy.
        if (row.installed) {
            velmora::platform::ExtensionBundles::setFolder(QStringLiteral(VELMORA_BINARY_DIR "/bin"));
            auto bundle = velmora::platform::ExtensionBundles::findBundled().bundle;
            velmora::platform::ExtensionBundles::setFolder({});
            ASSERT_TRUE(bundle);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::link(bundle->executablePath, folder + "/VelmoraCameraExtension"));
            bundle->executablePath = folder + "/VelmoraCameraExtension";
            ASSERT_TRUE(bundle->writeInfo(folder + "/" + identifier + ".info"));
        }
        QDBusConnection extension = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "extension");
        if (row.nameOwned) {
            ASSERT_TRUE(extension.registerService(identifier));
        }
        EXPECT_EQ(DeviceService::cameraAbsenceReason(row.listedBefore), row.says)
            << row.nameOwned << row.installed << row.listedBefore;
        // connectToBus returns the existing connection when its name is already in use, so without
        // this the next row could still own the identifier. The connection closes once the local
        // object goes too, at the end of the pass.
        QDBusConnection::disconnectFromBus("extension");
        // Removes the link, not the program it points to, and leaves the next row with nothing
        // installed.
        QDir(folder).removeRecursively();
    }
}

TEST(DeviceService, DebugMarkerIsTheRainbowFlagFromItsCodePoints) {
    // toUcs4 joins surrogate pairs: the first and fourth code points take two QChars each, so the
    // marker holds 7 QChars but 5 code points, the last a space.
    const QList<uint> codePoints = DeviceService::debugMarker().toUcs4();
    EXPECT_EQ(codePoints, (QList<uint>{0x1F3F3, 0xFE0F, 0x200D, 0x1F308, ' '}));
}

TEST(DeviceService, FrontCameraIsTheFirstFaceTimeDevice) {
    // Two names match, and "b" wins because it comes before "c"; the USB camera in front shows
    // that position alone is not enough.
    DevicesGuard guard({{"USB Camera", "a"}, {"FaceTime HD Camera", "b"}, {"facetime 2", "c"}});
    ASSERT_TRUE(DeviceService::frontFaceTimeCamera().has_value());
    EXPECT_EQ(DeviceService::frontFaceTimeCamera()->uniqueID, "b");
}

TEST(DeviceService, SeesTheCameraTheExtensionProgramPublishes) {
    // Locals are destroyed in reverse order, so on an early return the extension process ends
    // before the PipeWire fixture does.
    velmora::test::PipeWireFixture pipewire;
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    ASSERT_TRUE(velmora::test::KeyringFixture::start());
    QProcess extension;
    extension.setProcessChannelMode(QProcess::ForwardedChannels);
    extension.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCameraExtension", {});
    ASSERT_TRUE(extension.waitForStarted());
    // No device list is injected here. Waiting for the node keeps the single look below from
    // racing the program's start.
    ASSERT_TRUE(velmora::test::PipeWireFixture::waitForNode("velmora-camera"));
    // The launch asks once, without waiting: a running camera must be there on the first look.
    EXPECT_TRUE(DeviceService::extensionIsActive());

    // Each look asks afresh, so the camera's going is seen as well.
    extension.terminate();
    ASSERT_TRUE(extension.waitForFinished(velmora::test::scaledTimeout(30000)));
    // The node may outlast the process for a moment, so this look is repeated.
    EXPECT_TRUE(velmora::test::waitFor([] { return !DeviceService::extensionIsActive(); }));
}
