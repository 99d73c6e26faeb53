#include "platform/security/Keychain.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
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
    // No reachable session bus, so no secret store (and no password prompt on the shared display).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-no-bus");
    platform::Keychain keychain("com.velmoracamera.test");
    EXPECT_FALSE(keychain.write("identityTokenApple", "ClearTextWouldBeWrong0123"));
    EXPECT_FALSE(keychain.read("identityTokenApple"));
    EXPECT_FALSE(secretInAnyFile("ClearTextWouldBeWrong0123"));
}

} // namespace
