/*
 * Loads settings files in good, absent and broken states and checks both the error the loader
 * keeps and the messages it hands to a reporter, then checks how a link setting is combined with
 * the web base. Both tests loop over a table of rows. In the first, messages reach the shared
 * `reports` list through `collect`, so the list has to be emptied before a row loads its file, and
 * the reporter taken out at the end. The second sets its values in memory.
 */
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/WebLinks.h"
#include "tests/support/FifoRead.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using velmora::platform::AppConfig;

namespace {
QStringList reports;
void collect(const QString& message) {
    reports << message;
}
} // namespace

// A damaged settings file is named as unreadable, not passed off as a missing setting.
TEST(AppConfigFile, ADamagedFileIsReportedAsUnreadable) {
    QTemporaryDir dir;
    struct Row {
        const char* name;
        // Puts the row's state at the path. It returns void because the ASSERT macros inside need
        // that; a failed one leaves the lambda alone, and the loop still goes on with the row.
        std::function<void(const QString& path)> make;
        // Whether readError() has to stay empty. The absent file counts as readable: there is
        // nothing to fail on, and the setting is what gets reported.
        bool readable;
    };
    const Row rows[] = {
        {"settings",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[signaling]\naddress=ws://127.0.0.1:9/\n");
         },
         true},
        {"absent", [](const QString&) {}, true},
        {"random bytes",
         [](const QString& path) {
             // The fixed seed gives the same bytes on each run, so a failure can be repeated.
             QRandomGenerator random(14);
             QByteArray bytes(4096, Qt::Uninitialized);
             for (char& b : bytes)
                 b = char(random.bounded(256));
             bytes[0] = char(0xff); // never UTF-8, whatever the seed gives
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(bytes);
         },
         false},
        {"empty",
         [](const QString& path) {
             // Opening for writing is enough to create the file with length zero.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, false},
        // Neither holds the start: a FIFO is not opened for reading, a huge file not read.
        {"a FIFO",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         false},
        {"too large",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[signaling]\naddress=ws://127.0.0.1:9/\n");
             // One byte past the limit, behind a valid address. A loader that took just the
             // beginning would return that address and fail the row.
             ASSERT_TRUE(f.resize(AppConfig::maxFileBytes + 1)); // the rest reads as NULs
         },
         false},
    };
    AppConfig::setReporter(&collect);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a path of its own in the shared folder: "a FIFO" becomes a-FIFO.conf.
        const QString path = dir.filePath(QString::fromUtf8(row.name).replace(' ', '-') + ".conf");
        row.make(path);
        // Cleared right before the load, so that the exact counts below cover this row alone.
        reports.clear();
        std::unique_ptr<AppConfig> loaded;
        // False is taken as a load that hung on the FIFO. `loaded` must not be used then, so the
        // row ends there.
        if (!velmora::test::finishesPastFifo(path, [&] { loaded = std::make_unique<AppConfig>(path); })) {
            ADD_FAILURE() << "loading the settings file " << path.toStdString() << " (" << row.name
                          << ") blocked: it was opened for reading";
            continue;
        }
        AppConfig& config = *loaded;
        EXPECT_EQ(config.readError().isEmpty(), row.readable) << config.readError().toStdString();
        const QString needed = config.required("signaling/address");
        if (row.readable) {
            EXPECT_TRUE(reports.filter("could not be read").isEmpty()) << reports.join('\n').toStdString();
            if (QFile::exists(path))
                EXPECT_EQ(needed, "ws://127.0.0.1:9/");
            else
                EXPECT_EQ(reports.filter("is missing").size(), 1);
        } else {
            EXPECT_TRUE(needed.isEmpty());
            // Once when read, and the missing setting says why.
            ASSERT_EQ(reports.size(), 2) << reports.join('\n').toStdString();
            EXPECT_TRUE(reports[0].startsWith("The settings file " + path + " could not be read"))
                << reports[0].toStdString();
            EXPECT_TRUE(reports[1].contains("could not be read")) << reports[1].toStdString();
            // Two of the refused files have a reason of their own to look for in the first
            // message.
            const QString why = QString::fromUtf8(row.name) == "a FIFO"      ? "a FIFO, not read"
                                : QString::fromUtf8(row.name) == "too large" ? "not read"
                                                                             : "";
            EXPECT_TRUE(reports[0].contains(why)) << reports[0].toStdString();
        }
    }
    // Later tests in the same process must not go on adding to `reports`.
    AppConfig::setReporter(nullptr);
}

// The maker's fixed pages are built on the web base unless the file names a full address of its own.
TEST(AppConfigFile, FixedPagesAreBuiltOnTheWebBase) {
    struct Row {
        const char* name;
        QString base;
        QString own;
        QString expected;
    };
    // A path with a leading slash replaces the base's own path, which is why "/eu/" is gone from
    // the second row's result.
    const std::vector<Row> rows = {
        {"only the base", "https://web.velmora.test/", "", "https://web.velmora.test/pages/privacy-policy"},
        {"a base with a path", "https://web.velmora.test/eu/", "",
         "https://web.velmora.test/pages/privacy-policy"},
        {"a full address wins", "https://web.velmora.test/", "https://other.test/privacy",
         "https://other.test/privacy"},
        {"a path of its own", "https://web.velmora.test/", "/legal/privacy",
         "https://web.velmora.test/legal/privacy"},
        {"no base, no address", "", "", ""},
        {"no base, only a path", "", "/legal/privacy", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh object for each row keeps values of the row before out, and the path names no
        // file, so just the values set below count.
        AppConfig settings(QStringLiteral("/nonexistent/velmora.conf"));
        if (!row.base.isEmpty())
            settings.setValue(velmora::platform::config::linksWebBase, row.base);
        if (!row.own.isEmpty())
            settings.setValue(velmora::platform::config::linksPrivacyPolicy, row.own);
        // The last argument is the maker's path, used when the setting is absent; "/legal/privacy"
        // in the setting replaces it.
        EXPECT_EQ(velmora::platform::webLink(settings, velmora::platform::config::linksPrivacyPolicy,
                                             QStringLiteral("/pages/privacy-policy")),
                  row.expected);
    }
}
