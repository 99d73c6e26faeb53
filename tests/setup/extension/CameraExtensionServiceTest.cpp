/*
 * Checks how CameraExtensionService turns the answers of the system extension layer into status
 * reports, first against a scripted backend and then against the real per-user install. Requests
 * go from the service through the shared SystemExtensionManager to the backend, and the outcomes
 * come back by statusCallback into `reported`, which the tests poll because answers arrive later
 * on the main queue. The fixtures build on one another: each SetUp runs its parent's first and
 * each TearDown runs its parent's last. The backend, the bundle folder, PATH and the umask belong
 * to the whole process, so whatever a test changes there has to be put back. Tests that make
 * several requests clear `reported` between them.
 */
#include "app/setup/extension/CameraExtensionService.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/systemextensions/ScriptedExtensionBackend.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"
#include "tests/setup/SetupTestSupport.h"
#include "tests/support/PipeWireFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::platform;
using Answer = ScriptedExtensionBackend::Answer;
using Kind = SystemExtensionRequest::Kind;

namespace {

// One call of the status callback. The defaulted comparison lets whole lists of reports be
// compared in order with a single EXPECT_EQ.
struct Reported {
    InstallResult result;
    QString message;
    QString error; // "-" when there was none
    bool operator==(const Reported&) const = default;
};

// GoogleTest finds this by the argument's type and uses it to print reports in failure messages;
// without it they would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const Reported& r) {
    return os << rawValue(r.result).toStdString() << " | " << r.message.toStdString() << " | "
              << r.error.toStdString();
}

// Every answer reaches the callback as the service's own outcome.
class ExtensionRequestsTest : public ::testing::Test {
protected:
    // The callback is set before any request is made, so no report is missed. A report without an
    // error is stored as "-", which keeps it apart from an error whose description is empty.
    void SetUp() override {
        test::useBuiltExtension();
        backend = std::make_shared<ScriptedExtensionBackend>();
        SystemExtensionManager::shared().setBackend(backend);
        service.statusCallback = [this](InstallResult r, const QString& m,
                                        const std::optional<SystemExtensionError>& e) {
            reported.push_back({r, m, e ? e->localizedDescription : QStringLiteral("-")});
        };
    }
    // The manager and the bundle folder outlive the fixture, so the scripted backend and the
    // folder are dropped here, or the next test in this process would inherit them.
    void TearDown() override {
        SystemExtensionManager::shared().setBackend(nullptr);
        ExtensionBundles::setFolder({});
    }

    // The defaults describe an entry that qualifies: enabled, not awaiting approval, not
    // uninstalling. Each flag changed by a caller gives one reason to pass the entry over.
    static SystemExtensionProperties props(const QString& version, bool enabled = true, bool awaiting = false,
                                           bool uninstalling = false) {
        SystemExtensionProperties p;
        p.bundleIdentifier = test::extensionIdentifier;
        p.bundleShortVersion = version;
        p.isEnabled = enabled;
        p.isAwaitingUserApproval = awaiting;
        p.isUninstalling = uninstalling;
        return p;
    }

    std::shared_ptr<ScriptedExtensionBackend> backend;
    CameraExtensionService service;
    std::vector<Reported> reported;
};

// The plain text must lead back to its own case, while the capitalised form is for display alone
// and must not parse. Capitalising raises the first letter and lowers the rest, so
// willCompleteAfterReboot shows as "Willcompleteafterreboot".
TEST(InstallResultTest, TextValuesAreTheCaseNames) {
    const std::vector<std::pair<InstallResult, QString>> rows = {
        {InstallResult::info, "Info"},
        {InstallResult::failed, "Failed"},
        {InstallResult::completed, "Completed"},
        {InstallResult::willCompleteAfterReboot, "Willcompleteafterreboot"},
        {InstallResult::replace, "Replace"},
        {InstallResult::foundProperties, "Foundproperties"},
    };
    for (const auto& [result, capitalised] : rows) {
        EXPECT_EQ(installResultFromText(rawValue(result)), result);
        EXPECT_EQ(capitalizedRawValue(result), capitalised);
    }
    EXPECT_FALSE(installResultFromText("Completed"));
    EXPECT_FALSE(installResultFromText(""));
}

// Each row plays scripted answers to one kind of request and names the exact reports that must
// follow, in order. All rows share one service and one backend, so only `reported` and the script
// are renewed between them.
TEST_F(ExtensionRequestsTest, EveryAnswerIsReportedAsTheServiceOutcome) {
    struct Row {
        const char* name;
        Kind kind;
        std::vector<Answer> answers;
        std::vector<Reported> expected;
    };
    // In the "first qualifying entry" row, 0.1 is disabled, 0.2 awaits approval and 0.3 is being
    // uninstalled, so 1.2 is reported; 1.3 qualifies too but comes later in the list. With none
    // that qualifies the service stays silent: no report, not a failure.
    const std::vector<Row> rows = {
        {"approval then completed",
         Kind::activation,
         {Answer::needsApproval(), Answer::finished(SystemExtensionRequestResult::completed)},
         {{InstallResult::info, "Extension needs user approval.", "-"},
          {InstallResult::completed, "Finished with result: Completed", "-"}}},
        {"replace then completed",
         Kind::activation,
         {Answer::replacing(props("0.9"), props("1.0.0")),
          Answer::finished(SystemExtensionRequestResult::completed)},
         {{InstallResult::replace, "Replacing extension version 0.9 with 1.0.0", "-"},
          {InstallResult::completed, "Finished with result: Completed", "-"}}},
        {"after reboot",
         Kind::activation,
         {Answer::finished(SystemExtensionRequestResult::willCompleteAfterReboot)},
         {{InstallResult::willCompleteAfterReboot, "Finished with result: Will Complete After Reboot", "-"}}},
        {"failed",
         Kind::activation,
         {Answer::failed(
             {4, "App containing System Extension to be activated must be in /Applications folder."})},
         {{InstallResult::failed,
           "Error:", "App containing System Extension to be activated must be in /Applications folder."}}},
        {"first qualifying entry",
         Kind::properties,
         {Answer::found({props("0.1", false), props("0.2", true, true), props("0.3", true, false, true),
                         props("1.2"), props("1.3")})},
         {{InstallResult::foundProperties, "1.2", "-"}}},
        {"no qualifying entry",
         Kind::properties,
         {Answer::found({props("0.1", false), props("0.2", true, true), props("0.3", true, false, true)})},
         {}},
        {"deactivation completed",
         Kind::deactivation,
         {Answer::finished(SystemExtensionRequestResult::completed)},
         {{InstallResult::completed, "Finished with result: Completed", "-"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reported.clear();
        // The script is replaced whole, so a row never meets answers left by the one before.
        backend->script = {{row.kind, row.answers}};
        if (row.kind == Kind::activation)
            service.activateExtension();
        else if (row.kind == Kind::properties)
            service.requestExtensionProperties();
        else
            service.uninstallAction();
        // An empty queue of pending requests does not yet mean the reports have been delivered,
        // hence the second wait below. That one's result is not checked, since the comparison
        // after it shows what is missing.
        ASSERT_TRUE(test::waitFor([&] { return SystemExtensionManager::shared().pendingRequests() == 0; }));
        // Answers arrive on the main queue, after the call returned.
        test::waitFor([&] { return reported.size() >= row.expected.size(); }, 2000);
        EXPECT_EQ(reported, row.expected);
        ASSERT_FALSE(backend->performed.empty());
        // The backend's record of requests grows over the rows, so the last entry is the one this
        // row made.
        EXPECT_EQ(backend->performed.back().first, row.kind);
        EXPECT_EQ(backend->performed.back().second, test::extensionIdentifier);
    }
    // The replacement is always accepted.
    EXPECT_EQ(backend->decisions, std::vector{SystemExtensionReplacementAction::replace});
}

// The decision on a replacement goes back to the backend, not to the callback, so it must be made
// even when nobody listens for reports.
TEST_F(ExtensionRequestsTest, WithoutACallbackRequestsAreStillMadeAndReplacementsAccepted) {
    service.statusCallback = nullptr;
    backend->script = {{Kind::activation,
                        {Answer::replacing(props("0.9"), props("1.0.0")),
                         Answer::finished(SystemExtensionRequestResult::completed)}}};
    service.activateExtension();
    ASSERT_TRUE(test::waitFor([&] { return SystemExtensionManager::shared().pendingRequests() == 0; }));
    EXPECT_EQ(backend->performed.size(), 1u);
    EXPECT_EQ(backend->decisions, std::vector{SystemExtensionReplacementAction::replace});
}

// Four folders hold no usable bundle: an empty one, one whose information file is hidden by a
// leading dot, one without the program, and one that does not exist. In each, all three requests
// must end before they reach the backend, and without a report.
TEST_F(ExtensionRequestsTest, NoExtensionBesideTheApplicationMeansNoRequest) {
    QTemporaryDir empty, hiddenOnly, broken;
    QFile hidden(hiddenOnly.filePath(".VelmoraCameraExtension.info"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("[Bundle]\nCFBundleIdentifier=x\nCFBundleExecutable=VelmoraCameraExtension\n");
    hidden.close();
    // An information file whose program is not there is no bundle.
    QFile noProgram(broken.filePath("VelmoraCameraExtension.info"));
    ASSERT_TRUE(noProgram.open(QIODevice::WriteOnly));
    noProgram.write("[Bundle]\nCFBundleIdentifier=x\nCFBundleExecutable=VelmoraCameraExtension\n");
    noProgram.close();
    // The folder is set again on each turn, and the service must look there at the time of each
    // call: the fixture's SetUp had pointed it at the built extension.
    for (const QString& folder :
         {empty.path(), hiddenOnly.path(), broken.path(), empty.path() + "/missing"}) {
        ExtensionBundles::setFolder(folder);
        service.activateExtension();
        service.requestExtensionProperties();
        service.uninstallAction();
    }
    // The condition is never true, so this lets the full 300 ms pass and gives a late request or
    // report time to show itself before the lists are checked for emptiness.
    test::waitFor([] { return false; }, 300);
    EXPECT_TRUE(backend->performed.empty());
    EXPECT_TRUE(reported.empty());
    // The lookup itself does give a reason, though the requests above kept silent.
    ExtensionBundles::setFolder(empty.path() + "/missing");
    EXPECT_TRUE(CameraExtensionService::findBundledExtension().error.has_value());
}

// Uninstall removes a folder named after the identifier: a name that could reach outside is refused
// before anything is built from it, by the information file's reader and by the real layer itself.
TEST_F(ExtensionRequestsTest, AHostileIdentifierIsRefusedAndTouchesNothing) {
    // The file placed here is what "../victim" is meant to hit; that it is still there at the end
    // shows that nothing was removed.
    const QString victim = Folders::applicationSupport() + "/victim";
    ASSERT_TRUE(QDir().mkpath(victim));
    QFile kept(victim + "/kept");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // Names with parent steps, separators, a leading, doubled or trailing dot, a space, and
    // characters a shell would expand, besides the empty name. The last is 256 plain letters, so
    // it can be refused for its length alone.
    const std::vector<QString> hostile = {"",        "../victim",    "..",    "com.velmora/../../victim",
                                          ".hidden", "com..velmora", "a.",    "com.velmora camera",
                                          "~",       "com\\velmora", "$HOME", QString(256, QChar('a'))};
    for (const QString& identifier : hostile) {
        SCOPED_TRACE(identifier.toStdString());
        EXPECT_FALSE(ExtensionBundle::isSafeIdentifier(identifier));
        QTemporaryDir bundled;
        QFile info(bundled.filePath("VelmoraCameraExtension.info"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(
            ("[Bundle]\nCFBundleIdentifier=" + identifier + "\nCFBundleExecutable=VelmoraCameraExtension\n")
                .toUtf8());
        info.close();
        // The program is present and executable, so the identifier is the one thing left for which
        // this bundle can be refused. Without it the test would pass for the reason tried in the
        // test above.
        QFile program(bundled.filePath("VelmoraCameraExtension"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.close();
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ExtensionBundles::setFolder(bundled.path());
        // Refusal happens at the lookup, so neither request that follows has an identifier to hand
        // to the backend.
        EXPECT_FALSE(ExtensionBundles::findBundled().bundle);
        service.uninstallAction();
        service.activateExtension();
    }
    test::waitFor([] { return false; }, 300);
    EXPECT_TRUE(backend->performed.empty());

    // Asked directly, the real layer answers a failure and removes nothing.
    SystemExtensionManager::shared().setBackend(nullptr);
    // These requests are made by hand because the service would stop at its bundle lookup and
    // never bring such a name to the real layer.
    for (const QString& identifier : {QStringLiteral("../victim"), QStringLiteral("")}) {
        auto request = SystemExtensionRequest::deactivationRequest(identifier, DispatchQueue::main());
        // With the service as delegate, the answers come out through the same callback as those to
        // its own requests.
        request->setDelegate(&service, &service);
        SystemExtensionManager::shared().submitRequest(request);
    }
    // Both requests must be answered before the file is looked for; checking earlier could miss a
    // removal still under way.
    ASSERT_TRUE(test::waitFor([&] { return reported.size() == 2; })) << ::testing::PrintToString(reported);
    for (const Reported& r : reported)
        EXPECT_EQ(r,
                  (Reported{InstallResult::failed, "Error:", "The camera extension's name is not valid."}));
    EXPECT_TRUE(QFileInfo::exists(victim + "/kept"));
    // The check must also let ordinary names through, or one that refused everything would pass
    // this test. Hyphen, underscore, digits and capitals are allowed.
    for (const QString& identifier :
         {QStringLiteral("com.velmoracamera.Extension"), QStringLiteral("a-b_c.D9")})
        EXPECT_TRUE(ExtensionBundle::isSafeIdentifier(identifier)) << identifier.toStdString();
}

// Relies on the bundle folder chosen in SetUp, and so on the extension having been built beside
// the tests.
TEST_F(ExtensionRequestsTest, TheBuiltExtensionIsFoundWithItsVersion) {
    const auto lookup = CameraExtensionService::findBundledExtension();
    ASSERT_TRUE(lookup.bundle);
    EXPECT_EQ(lookup.bundle->bundleIdentifier(), test::extensionIdentifier);
    EXPECT_FALSE(
        lookup.bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").toString().isEmpty());
}

// The real layer: the extension becomes the user's service, runs, and publishes "VELMORA CAMERA".
class UserServiceInstallTest : public ExtensionRequestsTest {
protected:
    // The parent installs the scripted backend; clearing it brings the real layer back. PipeWire
    // has to run before any activation, because the extension publishes its camera node there. A
    // failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ExtensionRequestsTest::SetUp();
        SystemExtensionManager::shared().setBackend(nullptr);
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    }
    // The extension is stopped while its PipeWire still runs, and before the parent resets the
    // manager and folder. This also clears up after a test that ended early with the extension
    // installed and running.
    void TearDown() override {
        test::stopExtensionCopy();
        pipewire.stop();
        ExtensionRequestsTest::TearDown();
    }
    // Looks through everything reported since the last clear, so `reported` must be emptied before
    // a request is repeated; an older `completed` would otherwise end the wait at once. Other
    // outcomes do not stop it: a failed install is noticed only when the time is up, which is why
    // callers print the reports.
    bool waitForOutcome(InstallResult result, int timeoutMs = 60000) {
        return test::waitFor(
            [&] {
                return std::any_of(reported.begin(), reported.end(),
                                   [&](const Reported& r) { return r.result == result; });
            },
            timeoutMs);
    }
    test::PipeWireFixture pipewire;
};

// One install is followed through its whole life: absent, installed, queried, replaced by another
// version, removed, and removed again. Each stage starts from the state the one before left on
// disk, so their order matters.
TEST_F(UserServiceInstallTest, ActivationInstallsReplacesAndDeactivationRemoves) {
    // With a user systemd the extension would be registered as a unit, and the autostart entry
    // checked below would not be written.
    ASSERT_FALSE(UserServiceExtensionBackend::userSystemdRuns()) << "this test expects the autostart road";
    const QString entry = UserServiceExtensionBackend::autostartPath(test::extensionIdentifier);
    const QString folder = UserServiceExtensionBackend::installFolder(test::extensionIdentifier);

    // Nothing installed: the properties request finds nothing.
    service.requestExtensionProperties();
    test::waitFor([&] { return SystemExtensionManager::shared().pendingRequests() == 0; });
    EXPECT_TRUE(reported.empty());

    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    // A first install reports completion alone; a replacement, further down, reports twice.
    EXPECT_EQ(reported.size(), 1u) << ::testing::PrintToString(reported);
    EXPECT_TRUE(test::extensionRuns());
    EXPECT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    // A desktop entry has the layout of an INI file, so QSettings can read it, with the group
    // before the slash and the key after it.
    QSettings desktop(entry, QSettings::IniFormat);
    EXPECT_EQ(desktop.value("Desktop Entry/Type").toString(), "Application");
    EXPECT_TRUE(desktop.value("Desktop Entry/Exec").toString().contains(folder + "/VelmoraCameraExtension"));
    EXPECT_TRUE(QFileInfo(folder + "/VelmoraCameraExtension").isExecutable());
    // The application joins the desktop's list, with its icon.
    const QString application = DesktopEntry::entryPath(CameraExtensionService::desktopEntryIdentifier());
    EXPECT_TRUE(application.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/"));
    QSettings listed(application, QSettings::IniFormat);
    EXPECT_EQ(listed.value("Desktop Entry/Name").toString(), "VELMORA CAMERA");
    // (The settings reader takes the Exec key's quotes away.)
    EXPECT_EQ(listed.value("Desktop Entry/Exec").toString(), QCoreApplication::applicationFilePath());
    // The path is kept because the entry that names it is gone after the uninstall, when the
    // icon's own removal is checked. Loading it as an image shows that it is a picture and not
    // just a file.
    const QString icon = listed.value("Desktop Entry/Icon").toString();
    EXPECT_FALSE(QImage(icon).isNull()) << icon.toStdString();
    // Read as the desktop reads them, the two entries start what this install put in place: the
    // application's entry this program (what a relaunch starts), the autostart entry the installed camera.
    EXPECT_EQ(DesktopEntry::command(CameraExtensionService::desktopEntryIdentifier()),
              QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_EQ(DesktopEntry::execOf(entry), QStringList{folder + "/VelmoraCameraExtension"});

    reported.clear();
    service.requestExtensionProperties();
    ASSERT_TRUE(waitForOutcome(InstallResult::foundProperties));
    EXPECT_EQ(reported.front().message, QStringLiteral(PROJECT_VERSION_TEXT));

    // An installed copy of another version is replaced, and the new copy runs.
    {
        // The inner scope matters: QSettings writes its changes out at the latest when it is
        // destroyed, and the activation below must find 0.9 already in the file.
        QSettings info(folder + "/" + test::extensionIdentifier + ".info", QSettings::IniFormat);
        info.setValue("Bundle/CFBundleShortVersionString", "0.9");
    }
    reported.clear();
    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    // The replacement is announced first and the completion follows, so for an installed 0.9 the
    // list holds `replace` and then `completed`.
    ASSERT_EQ(reported.size(), 2u) << ::testing::PrintToString(reported);
    EXPECT_EQ(reported[0], (Reported{InstallResult::replace,
                                     "Replacing extension version 0.9 with " PROJECT_VERSION_TEXT, "-"}));
    EXPECT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    // A fresh reader is used here, and it must find the built version again in place of the 0.9
    // written above.
    EXPECT_EQ(QSettings(folder + "/" + test::extensionIdentifier + ".info", QSettings::IniFormat)
                  .value("Bundle/CFBundleShortVersionString"),
              PROJECT_VERSION_TEXT);

    // Removal keeps the gallery and drops only the capture's scratch files.
    const QString documents = Folders::documents();
    QDir().mkpath(documents + "/Gallery");
    const QStringList scratch = {"temp_audio-0123456789ab.wav", "temp_audio-ba9876543210.wav",
                                 "temp_video-0123456789ab.mp4", "temp_page-0123456789ab.mp4",
                                 "camera-kit-web-recording.mp4"};
    // Files to keep and files to drop lie side by side in the same folder, so a removal that took
    // too much or too little shows either way.
    for (const QString& name : QStringList{"Gallery/photo.png", "notes.txt"} + scratch) {
        QFile f(documents + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    reported.clear();
    service.uninstallAction();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    // Completion is reported only after the process has gone, so this is checked without a wait.
    EXPECT_FALSE(test::extensionRuns());
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(application));
    EXPECT_FALSE(QFileInfo::exists(icon));
    EXPECT_TRUE(QFileInfo::exists(documents + "/Gallery/photo.png"));
    EXPECT_TRUE(QFileInfo::exists(documents + "/notes.txt"));
    for (const QString& name : scratch)
        EXPECT_FALSE(QFileInfo::exists(documents + "/" + name)) << name.toStdString();

    // Removing what is not installed leaves nothing behind and says so.
    reported.clear();
    // The extension is already gone, and the request must still end in `completed`, not in a
    // failure.
    service.uninstallAction();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed));
}

// Another user on the machine can change nothing of the install, whatever the umask it ran with.
TEST_F(UserServiceInstallTest, TheInstallIsTheUsersAloneEvenWithAnOpenUmask) {
    const QString entry = UserServiceExtensionBackend::autostartPath(test::extensionIdentifier);
    const QString folder = UserServiceExtensionBackend::installFolder(test::extensionIdentifier);
    // The parent folder is removed so that this install has to create it. One left by an earlier
    // test would keep the mode it was given then, and the check on it would prove nothing.
    QDir(QFileInfo(folder).absolutePath()).removeRecursively();
    // With a umask of 0 no permission bits are taken away: a file created with 0666 stays 0666.
    // The modes expected below must therefore come from the installer itself.
    const mode_t before = ::umask(0);
    // A failed assertion returns from the test at once, so the guard is what restores the umask
    // then. On the normal path it is restored right after the install, and the guard sets the same
    // value again.
    auto restore = qScopeGuard([before] { ::umask(before); });
    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    ::umask(before);

    struct Expected {
        QString path;
        mode_t mode;
    };
    // Folders and the program need the execute bit, to be entered or run, hence 0700; the
    // information file and the autostart entry are only read and written, hence 0600.
    const Expected written[] = {{QFileInfo(folder).absolutePath(), 0700},
                                {folder, 0700},
                                {folder + "/VelmoraCameraExtension", 0700},
                                {folder + "/" + test::extensionIdentifier + ".info", 0600},
                                {entry, 0600}};
    for (const Expected& e : written) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(e.path).constData(), &info), 0) << e.path.toStdString();
        // st_mode also carries the file type, so it is masked down to the nine permission bits
        // before it is compared.
        EXPECT_EQ(info.st_mode & 0777, e.mode)
            << e.path.toStdString() << " " << std::oct << (info.st_mode & 0777);
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u) << e.path.toStdString();
    }
    reported.clear();
    service.uninstallAction();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed));
}

TEST_F(UserServiceInstallTest, AnExtensionThatCannotBeCopiedFailsWithItsReason) {
    // The install folder is taken by a file, so the copy cannot be made.
    const QString folder = UserServiceExtensionBackend::installFolder(test::extensionIdentifier);
    // Only the parent is made as a folder, so that the file can take the very path the install
    // needs.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Left in place, it would fail every later install in this process.
    auto unblock = qScopeGuard([folder] { QFile::remove(folder); });
    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::failed));
    EXPECT_EQ(reported.front().message, "Error:");
    // The reason must name the path that stood in the way, since the message itself is just
    // "Error:".
    EXPECT_TRUE(reported.front().error.contains(folder)) << reported.front().error.toStdString();
    EXPECT_FALSE(test::extensionRuns());
}

// The road of a desktop where a user systemd runs. A stand-in `systemctl` on PATH keeps each call and
// does what the real one would with this unit: starts its ExecStart, stops it, fails when told to. The
// runtime folder gets the socket path by which the backend knows a user systemd.
class SystemdRoadTest : public UserServiceInstallTest {
protected:
    void SetUp() override {
        UserServiceInstallTest::SetUp();
        ASSERT_TRUE(tools.isValid());
        calls = tools.filePath("calls");
        const QString script = QStringLiteral(R"SH(#!/bin/sh
echo "$*" >> '%1'
[ "$1" = "--user" ] || exit 2
shift
[ -n "$VELMORA_SYSTEMCTL_FAILS" ] && { echo "Failed to enable unit: Access denied"; exit 1; }
unit_dir="$XDG_CONFIG_HOME/systemd/user"
start() {
  program=$(sed -n 's/^ExecStart="\(.*\)"$/\1/p' "$unit_dir/$1")
  [ -x "$program" ] || { echo "Unit $1 not found."; exit 5; }
  setsid "$program" >/dev/null 2>&1 </dev/null &
  echo $! > '%2/'"$1.pid"
}
stop() { [ -f '%2/'"$1.pid" ] && kill "$(cat '%2/'"$1.pid")" 2>/dev/null; rm -f '%2/'"$1.pid"; }
case "$1" in
  daemon-reload) ;;
  enable) if [ "$2" = "--now" ]; then start "$3"; fi ;;
  disable) if [ "$2" = "--now" ]; then stop "$3"; fi ;;
  start) start "$2" ;;
  stop) stop "$2" ;;
  restart) stop "$2"; start "$2" ;;
  *) exit 2 ;;
esac
)SH")
                                   .arg(calls, tools.path());
        QFile tool(tools.filePath("systemctl"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(script.toUtf8());
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", tools.path().toUtf8() + ":" + path);
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QDir().mkpath(runtime + "/systemd");
        // An ordinary empty file at this path is enough for the check below to report a running
        // user systemd.
        QFile socket(runtime + "/systemd/private");
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        socket.close();
        ASSERT_TRUE(UserServiceExtensionBackend::userSystemdRuns());
    }
    // The file in the runtime folder must go, or later tests in this process that expect the
    // autostart road would be sent down this one. The parent can still stop the extension after
    // PATH is restored, because it finds the process by its bus name and not through systemctl.
    void TearDown() override {
        qputenv("PATH", path);
        qunsetenv("VELMORA_SYSTEMCTL_FAILS");
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/systemd/private");
        UserServiceInstallTest::TearDown();
    }
    // One entry for each call, its arguments joined by spaces, in the order made. The log does not
    // exist until the first call, and that reads as an empty list.
    QStringList callsMade() const {
        QFile f(calls);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Holds the script, its log and the process ids, and removes them all with the fixture.
    QTemporaryDir tools;
    QString calls;
    QByteArray path;
};

TEST_F(SystemdRoadTest, InstallRegistersAUserUnitThatSystemdAcceptsAndUninstallRemovesIt) {
    const QString unit = UserServiceExtensionBackend::unitPath(test::extensionIdentifier);
    const QString folder = UserServiceExtensionBackend::installFolder(test::extensionIdentifier);
    const QString name = test::extensionIdentifier + ".service";

    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    // The reload has to come first, so that systemd knows the newly written unit when it is told
    // to enable it; `--now` also starts it in the same call.
    EXPECT_EQ(callsMade(), (QStringList{"--user daemon-reload", "--user enable --now " + name}));
    EXPECT_TRUE(test::extensionRuns());
    EXPECT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    // The two roads exclude each other: with an autostart entry beside the unit, a login would
    // have two places to start the extension from.
    EXPECT_FALSE(QFileInfo::exists(UserServiceExtensionBackend::autostartPath(test::extensionIdentifier)));
    QFile unitFile(unit);
    ASSERT_TRUE(unitFile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unitFile.readAll());
    EXPECT_TRUE(text.contains("ExecStart=\"" + folder + "/VelmoraCameraExtension\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("WantedBy=default.target"));
    // systemd's own reading of the unit, where its analyser is installed.
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (!analyze.isEmpty()) {
        QProcess verify;
        // Both output channels are merged, so that warnings are among the words searched below
        // whichever channel they are written to.
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, {"verify", unit});
        ASSERT_TRUE(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        EXPECT_EQ(verify.exitCode(), 0) << said.toStdString();
        // A key systemd does not know, or a value it cannot read, is only warned of and ignored: a restart
        // pace that is not there.
        EXPECT_FALSE(said.contains("ignoring")) << said.toStdString();
    }

    reported.clear();
    service.uninstallAction();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    // The first two calls belong to the install and are skipped. Here the order is turned round:
    // the unit is disabled and stopped first, and systemd rereads its units afterwards.
    EXPECT_EQ(callsMade().mid(2), (QStringList{"--user disable --now " + name, "--user daemon-reload"}));
    EXPECT_FALSE(test::extensionRuns());
    EXPECT_FALSE(QFileInfo::exists(unit));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// An activation must not start a second copy when one already owns the bus name. The unit is
// registered for later logins, and the running process is left alone.
TEST_F(SystemdRoadTest, ACopyRunningBesideTheApplicationIsKeptAndTheUnitOnlyEnabled) {
    QProcess beside;
    beside.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"));
    ASSERT_TRUE(beside.waitForStarted(30000));
    // A started process does not own its name yet. Activating before it does would find no running
    // copy and start another.
    ASSERT_TRUE(test::waitFor([] { return test::extensionRuns(); }, 30000));

    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::completed)) << ::testing::PrintToString(reported);
    // The missing `--now` is the point: the unit is enabled but not started.
    EXPECT_EQ(callsMade(), (QStringList{"--user daemon-reload",
                                        "--user enable " + test::extensionIdentifier + ".service"}));
    const QDBusReply<uint> owner =
        QDBusConnection::sessionBus().interface()->servicePid(test::extensionIdentifier);
    // The same process id before and after shows that the copy was neither restarted nor replaced.
    // It ends with the test body, as destroying a QProcess kills its program.
    EXPECT_EQ(static_cast<qint64>(owner.value()), beside.processId());
}

TEST_F(SystemdRoadTest, ARefusingSystemctlFailsWithItsOwnWords) {
    qputenv("VELMORA_SYSTEMCTL_FAILS", "1");
    service.activateExtension();
    ASSERT_TRUE(waitForOutcome(InstallResult::failed)) << ::testing::PrintToString(reported);
    // The report carries what the tool printed, without the line break that echo adds.
    EXPECT_EQ(reported.back().error, "Failed to enable unit: Access denied");
    EXPECT_FALSE(test::extensionRuns());
}

} // namespace
