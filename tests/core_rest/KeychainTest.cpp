#include "platform/security/Keychain.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

bool secretInAnyFile(const QByteArray& secret) {
    QDirIterator files(QString::fromStdString(test::TestEnvironment::root()), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            return true;
    }
    return false;
}

TEST(KeychainTest, ItemsRoundTripThroughTheSecretServiceAndNeverLandInAFile) {
    ASSERT_TRUE(test::KeyringFixture::start());
    platform::Keychain keychain("com.velmoracamera.test");
    ASSERT_TRUE(keychain.write("identityTokenGoogle", "KeychainSecret0123456789"));
    EXPECT_EQ(keychain.read("identityTokenGoogle").value_or(""), "KeychainSecret0123456789");
    ASSERT_TRUE(keychain.write("identityTokenGoogle", "KeychainSecretReplaced"));
    EXPECT_EQ(keychain.read("identityTokenGoogle").value_or(""), "KeychainSecretReplaced");
    EXPECT_FALSE(keychain.read("neverWritten"));
    EXPECT_TRUE(keychain.remove("identityTokenGoogle"));
    EXPECT_FALSE(keychain.read("identityTokenGoogle"));
    EXPECT_FALSE(secretInAnyFile("KeychainSecretReplaced"));
}

TEST(KeychainTest, WithoutASecretStoreWritesFailAndNothingIsKeptInClear) {
    // A process connects to its session bus once and keeps it: the case without a reachable bus (so no
    // secret store, and no password prompt on the shared display) runs in a process of its own, this
    // program started again for this case alone.
    const char* childFlag = "VELMORA_KEYCHAIN_WITHOUT_BUS";
    if (!qEnvironmentVariableIsSet(childFlag)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/velmora-no-bus"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral(
                        "--gtest_filter=KeychainTest.WithoutASecretStoreWritesFailAndNothingIsKeptInClear")});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }
    platform::Keychain keychain("com.velmoracamera.test");
    EXPECT_FALSE(keychain.write("identityTokenApple", "ClearTextWouldBeWrong0123"));
    EXPECT_FALSE(keychain.read("identityTokenApple"));
    EXPECT_FALSE(secretInAnyFile("ClearTextWouldBeWrong0123"));
}

} // namespace
