#include "app/core/FileLogger.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace velmora;

namespace {
QString topLevelWindowNames() {
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-root", "-tree"});
    xwininfo.waitForFinished(30000);
    return QString::fromUtf8(xwininfo.readAllStandardOutput());
}

QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// The program itself, started with an empty home on this test's display and session bus.
TEST(ApplicationProgram, StartsWithAnEmptyHomeAndShowsItsMainWindow) {
    ASSERT_TRUE(test::KeyringFixture::start());
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    ASSERT_TRUE(app.waitForStarted());

    auto* bus = QDBusConnection::sessionBus().interface();
    EXPECT_TRUE(
        test::waitFor([&] { return bus->isServiceRegistered("com.velmoracamera.App").value(); }, 60000));
    EXPECT_TRUE(test::waitFor([] { return topLevelWindowNames().contains("\"VELMORA CAMERA\""); }, 60000));

    platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
    EXPECT_TRUE(standard.contains("firstLaunchDate"));
    // Onboarding (no steps yet) records that it was passed once it opened the main window.
    EXPECT_TRUE(test::waitFor([&] { return standard.object("didPassOnboarding") == QVariant(true); }));
    auto shared = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->stringForKey("webRtcClientId").size(), 36);
    EXPECT_EQ(shared->object("startCameraOnLaunch"), QVariant(true));

    // Lines logged after the loggers were registered reach the log file.
    const QString logFile = FileLogger().logFileURL().value_or(QString());
    ASSERT_FALSE(logFile.isEmpty());
    EXPECT_TRUE(test::waitFor([&] { return fileText(logFile).contains("extensionIsActive"); }, 60000))
        << fileText(logFile).toStdString();

    // Opened again, the program hands over to the running copy and ends.
    const QString owner = bus->serviceOwner("com.velmoracamera.App").value();
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(bus->serviceOwner("com.velmoracamera.App").value(), owner);
    EXPECT_EQ(app.state(), QProcess::Running);

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}
