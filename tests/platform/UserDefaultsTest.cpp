/*
 * Writes settings through one UserDefaults and reads them through another on the same path, so
 * what is compared has been through the file and not just one object's memory. Shared suites are
 * opened by name in the config folder, and names that cannot be opened must give null. Damaged
 * content is put in place before opening, then the reported damage, the copy set aside and the
 * fresh settings are checked.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Folders.h"
#include "tests/support/FifoRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        // The inner block destroys this writer before the file is opened again.
        UserDefaults d(path);
        for (const auto& [k, v] : rows)
            d.set(k, v);
    }
    UserDefaults reloaded(path);
    for (const auto& [k, v] : rows) {
        QVariant got = reloaded.object(k);
        // QVariant equality matches numbers across types, so an int -42 would equal the stored
        // qint64 -42; the type needs its own check.
        EXPECT_EQ(got.typeId(), v.typeId()) << k.toStdString();
        EXPECT_EQ(got, v) << k.toStdString();
    }
    EXPECT_TRUE(reloaded.boolForKey("flag"));
    EXPECT_EQ(reloaded.stringForKey("flag"), QString()); // a bool is no text
    EXPECT_FALSE(reloaded.contains("missing"));
    reloaded.removeObject("flag");
    // A second object must already see the removal while the first is still alive.
    EXPECT_FALSE(UserDefaults(path).contains("flag"));
    reloaded.removeAll();
    EXPECT_TRUE(UserDefaults(path).allKeys().isEmpty());
}

TEST(UserDefaults, SuitesAreSharedFilesAndAnUnopenableSuiteIsNone) {
    auto a = UserDefaults::suite(UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(a);
    a->set("webRtcClientId", QString("X"));
    // The first object is still open here, so its value has to reach the second without waiting
    // for its destruction.
    auto b = UserDefaults::suite(UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->stringForKey("webRtcClientId"), "X");
    EXPECT_EQ(b->filePath(), velmora::platform::Folders::config() + "/group.velmoracamera.conf");

    QDir().mkpath(velmora::platform::Folders::config() +
                  "/blocked.conf"); // a folder where the file should be
    EXPECT_FALSE(UserDefaults::suite("blocked"));
    // Joined to the config folder, this name would lead out of it.
    EXPECT_FALSE(UserDefaults::suite("../escape"));
}

// A settings file that cannot be read is no empty one: it is said so and kept aside, byte for byte, and the
// defaults start afresh. A FIFO in its place does not block the read.
TEST(UserDefaults, ADamagedFileIsReportedAndKeptAside) {
    struct Row {
        const char* name;
        QByteArray content;
        // When set, a pipe is made at the path and content is not used.
        bool fifo;
        bool damaged;
    };
    const Row rows[] = {
        {"readable", "[General]\nflag=\"{\\\"b\\\":true}\"\n", false, false},
        {"empty", "", false, false},
        {"binary noise", QByteArray("\x00\x17\xff\xfe[[[\x01garbage\x00\x02", 17), false, true},
        {"nothing decodes", "[General]\nflag=yes\nother=1\n", false, true},
        {"a FIFO", {}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("d.conf");
        if (row.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // Closed at the end of this branch, so the bytes are on disk before UserDefaults opens
            // the path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.content);
        }
        std::unique_ptr<UserDefaults> opened;
        if (!velmora::test::finishesPastFifo(path, [&] { opened = std::make_unique<UserDefaults>(path); })) {
            ADD_FAILURE() << "opening the settings file " << path.toStdString() << " (" << row.name
                          << ") blocked: it was read as a file";
            continue;
        }
        UserDefaults& d = *opened;
        EXPECT_EQ(!d.damage().isEmpty(), row.damaged) << d.damage().toStdString();
        // QDir::System is needed for the FIFO row: without it a pipe is not listed and the count
        // would be 0.
        const QStringList aside =
            QDir(dir.path()).entryList({"d.conf.damaged-*"}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), row.damaged ? 1 : 0);
        if (row.damaged) {
            EXPECT_EQ(d.asideCopy(), dir.filePath(aside.value(0)));
            EXPECT_FALSE(d.contains("flag"));
            d.set("flag", true);
            // Read by a new object, so the value must have reached a newly made file at the
            // original path.
            EXPECT_TRUE(UserDefaults(path).boolForKey("flag")) << "the settings work again";
            EXPECT_TRUE(QFileInfo(path).isFile());
        } else if (!row.content.isEmpty()) {
            EXPECT_TRUE(d.boolForKey("flag"));
        }
        // A pipe has no stored bytes to compare, and opening one for reading waits for a writer.
        if (row.damaged && !row.fifo) {
            QFile copy(d.asideCopy());
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), row.content);
        }
    }
}
