#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Folders.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velmora::platform::UserDefaults;

TEST(UserDefaults, EveryTypeComesBackAsStoredAfterAReload) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.conf");
    const std::vector<std::pair<QString, QVariant>> rows = {
        {"flag", true},
        {"off", false},
        {"count", QVariant::fromValue<qint64>(-42)},
        {"ratio", 2.5},
        {"text", QString("héllo, \"world\"; = [x]")},
        {"numeric text", QString("123")},
        {"blob", QByteArray("\x00\x01\xff", 3)},
        {"names", QStringList{"a", "b"}},
        {"map", QVariantMap{{"k", QString("v")}, {"n", QVariant::fromValue<qint64>(3)}}},
        {"with/slash", QString("kept flat")},
    };
    {
        UserDefaults d(path);
        for (const auto& [k, v] : rows)
            d.set(k, v);
    }
    UserDefaults reloaded(path);
    for (const auto& [k, v] : rows) {
        QVariant got = reloaded.object(k);
        EXPECT_EQ(got.typeId(), v.typeId()) << k.toStdString();
        EXPECT_EQ(got, v) << k.toStdString();
    }
    EXPECT_TRUE(reloaded.boolForKey("flag"));
    EXPECT_EQ(reloaded.stringForKey("flag"), QString()); // a bool is no text
    EXPECT_FALSE(reloaded.contains("missing"));
    reloaded.removeObject("flag");
    EXPECT_FALSE(UserDefaults(path).contains("flag"));
    reloaded.removeAll();
    EXPECT_TRUE(UserDefaults(path).allKeys().isEmpty());
}

TEST(UserDefaults, SuitesAreSharedFilesAndAnUnopenableSuiteIsNone) {
    auto a = UserDefaults::suite(UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(a);
    a->set("webRtcClientId", QString("X"));
    auto b = UserDefaults::suite(UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->stringForKey("webRtcClientId"), "X");
    EXPECT_EQ(b->filePath(), velmora::platform::Folders::config() + "/group.velmoracamera.conf");

    QDir().mkpath(velmora::platform::Folders::config() +
                  "/blocked.conf"); // a folder where the file should be
    EXPECT_FALSE(UserDefaults::suite("blocked"));
    EXPECT_FALSE(UserDefaults::suite("../escape"));
}
