/*
 * Tests the file logger through the logging service: which files a line creates, when the log is
 * rotated, and what happens when a write or a move fails. A case prepares files in a temporary
 * folder, logs a line, flushes the service and inspects the disk. The logger's own failure reports
 * go back through the same service, so they reach both its csv file and a counting logger beside
 * it. The last test covers the lookup and opening of the logs folder.
 */
#include "app/core/logging/FileLogger.h"
#include "app/core/logging/DefaultLoggerService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

using namespace velmora;

namespace {

// This is 16 × 1024 × 1024 bytes. A file of exactly this size stays, and one byte more makes it
// rotate.
constexpr qint64 maxSize = 16777216;

// Counts the records that reach the service, by report type.
class CountingLogger : public BaseLogger {
public:
    // Takes the record before it is turned into a line, so tests can inspect the parts of the
    // payload. Only csv records are kept, since the logger reports its own failures as such.
    void log(LogStatus status, FileReportType type, const LogPayload& payload) override {
        std::lock_guard lock(mutex);
        if (type == FileReportType::onlyCsv) {
            reports.append(payload);
            reportStatuses.append(status);
        }
    }
    std::mutex mutex;
    QList<LogPayload> reports;
    QList<LogStatus> reportStatuses;
};

class FileLoggerTest : public ::testing::Test {
protected:
    // The folder is named but not created, because creating it is the logger's task. Both loggers
    // join one service, so a report made by the first is also seen by the counter.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/Application Support/VELMORA CAMERA";
        logger = std::make_shared<FileLogger>(folder, "2.3 (41)");
        logger->setEnabledElements(fileLoggerEnabledStatuses());
        service.insert(logger);
        service.insert(counter);
    }

    QString logPath() const { return folder + "/Velmora.debug.2.3 (41).log"; }
    QString csvPath() const { return folder + "/csv/Velmora.debug.2.3 (41).csv"; }
    // Copy 1 is the most recent and higher numbers are older.
    QString copy(int i) const { return logPath() + "." + QString::number(i); }

    void logLine(const QString& text, FileReportType type = FileReportType::onlyLog) {
        service.log(LogStatus::internalReport, type, {text});
        // The record may still be in progress when the log call returns. The checks read the files
        // directly, so the flush has to come first.
        service.flush();
    }

    // A size of zero or more sets the file's length after the content is written. Enlarging it
    // leaves the content at the head, so a file over the limit can be made without writing 16 MiB,
    // and its origin can still be read from the first bytes.
    static void makeFile(const QString& path, const QByteArray& content, qint64 size = -1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        if (size >= 0) {
            ASSERT_TRUE(f.resize(size));
        }
    }
    static QByteArray head(const QString& path, int n = 6) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray("<none>");
    }
    static QStringList linesOf(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // A closing newline leaves an empty last piece: "a\nb\n" splits into "a", "b" and "", and
        // should count as two lines. An empty file ends up with no lines, as does one that cannot
        // be opened.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Declared first and therefore destroyed last, after the loggers that write below it.
    QTemporaryDir dir;
    QString folder;
    DefaultLoggerService service;
    std::shared_ptr<FileLogger> logger;
    std::shared_ptr<CountingLogger> counter = std::make_shared<CountingLogger>();
};

} // namespace

TEST_F(FileLoggerTest, FirstLineCreatesTheFolderAndAFileWithExactlyThatLine) {
    EXPECT_EQ(logger->logFileName(), "Velmora.debug.2.3 (41).log");
    EXPECT_EQ(logger->csvFileName(), "Velmora.debug.2.3 (41).csv");
    // Setting up the logger leaves the disk untouched, so the folder seen later comes from the
    // first line.
    ASSERT_FALSE(QDir(folder).exists());
    logLine("first");
    const QStringList lines = linesOf(logPath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(rawValue(LogStatus::internalReport) + " first"));
    // The size is compared in UTF-8 bytes, with one more for the newline, so nothing else can be
    // in the file.
    EXPECT_EQ(QFileInfo(logPath()).size(), lines[0].toUtf8().size() + 1);
    EXPECT_FALSE(QFileInfo::exists(csvPath()));
    EXPECT_TRUE(counter->reports.isEmpty());
}

// Other users of the machine read neither the log nor the folder it is in.
TEST_F(FileLoggerTest, TheLogsFolderAndFilesAreTheUsersAlone) {
    // The folder is made readable to others beforehand, which shows that the logger narrows an
    // existing folder and not only one it creates.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    {
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    }
    // With the old file gone, the permissions checked below are those of a file the logger creates
    // itself.
    QFile::remove(logPath());
    logLine("first");
    // Qt reports the rights of the owner and of the current user as separate flags, so both sets
    // are masked out before the rest is compared with nothing.
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                       QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFileInfo(folder).permissions() & ~owner, QFile::Permissions());
    EXPECT_EQ(QFileInfo(logPath()).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
              QFile::Permissions());
}

TEST_F(FileLoggerTest, RotatesOnlyWhenTheFileIsLargerThanTheLimit) {
    for (qint64 size : {maxSize, maxSize + 1}) {
        // Each pass starts from an empty place, so a copy from one size cannot be mistaken for the
        // result of the other.
        QDir(folder).removeRecursively();
        makeFile(logPath(), "current", size);
        logLine("next");
        if (size == maxSize) {
            EXPECT_FALSE(QFileInfo::exists(copy(1)));
            // At the limit the line is appended, so the file may grow past it. The size is judged
            // before the write, not after.
            EXPECT_GT(QFileInfo(logPath()).size(), maxSize);
        } else {
            EXPECT_EQ(QFileInfo(copy(1)).size(), size);
            EXPECT_EQ(linesOf(logPath()).size(), 1);
            EXPECT_TRUE(linesOf(logPath())[0].endsWith(" next"));
        }
    }
}

TEST_F(FileLoggerTest, RotationShiftsTheCopiesUpAndDropsTheOldest) {
    struct Row {
        const char* name;
        std::vector<int> present;                // numbered copies before; 0 is the current file
        std::map<int, QByteArray> expectedAfter; // copy number -> the head of the file that lies there
    };
    // With all seven copies present, copy 7 is dropped and the others move up by one. A gap moves
    // up too: with copy 3 missing, copy 2 fills its place and copy 4 leaves for 5, so the gap is
    // now at 4.
    const std::vector<Row> rows = {
        {"all seven",
         {0, 1, 2, 3, 4, 5, 6, 7},
         {{1, "copy-0"},
          {2, "copy-1"},
          {3, "copy-2"},
          {4, "copy-3"},
          {5, "copy-4"},
          {6, "copy-5"},
          {7, "copy-6"}}},
        {"one copy", {0, 1}, {{1, "copy-0"}, {2, "copy-1"}, {3, "<none>"}}},
        {"gap in the middle",
         {0, 1, 2, 4, 5},
         {{1, "copy-0"},
          {2, "copy-1"},
          {3, "copy-2"},
          {4, "<none>"},
          {5, "copy-4"},
          {6, "copy-5"},
          {7, "<none>"}}},
    };
    for (const Row& row : rows) {
        QDir(folder).removeRecursively();
        // Only the current file is made too large, since its size is what starts a rotation; the
        // copies keep their short content.
        for (int i : row.present)
            makeFile(i == 0 ? logPath() : copy(i), "copy-" + QByteArray::number(i),
                     i == 0 ? maxSize + 1 : -1);
        logLine("after rotation");
        for (const auto& [i, content] : row.expectedAfter)
            EXPECT_EQ(head(copy(i)), content) << row.name << " copy " << i;
        // The current file and seven copies make eight files, so a copy 8 would be one too many.
        EXPECT_FALSE(QFileInfo::exists(copy(8))) << row.name;
        EXPECT_EQ(linesOf(logPath()).size(), 1) << row.name;
    }
    EXPECT_TRUE(counter->reports.isEmpty());
}

TEST_F(FileLoggerTest, AFailedMoveStopsTheRotationReportsItAndKeepsWritingToTheCurrentFile) {
    for (int i : {1, 2, 3, 5, 6, 7})
        makeFile(copy(i), "copy-" + QByteArray::number(i));
    // Something lies at copy 4 that does not count as an existing file, so copy 3 cannot move there.
    ASSERT_TRUE(QFile::link(dir.path() + "/nowhere", copy(4)));
    makeFile(logPath(), "copy-0", maxSize + 1);

    logLine("still here");
    // The moves run from the oldest copy down. Copy 6 went to 7 and copy 5 to 6 before the move
    // from 3 to 4 failed. Everything below that point stays put, so no copy is overwritten.
    EXPECT_EQ(head(copy(7)), "copy-6");
    EXPECT_EQ(head(copy(6)), "copy-5");
    EXPECT_FALSE(QFileInfo::exists(copy(5)));
    EXPECT_TRUE(QFileInfo(copy(4)).isSymLink());
    EXPECT_EQ(head(copy(3)), "copy-3");
    EXPECT_EQ(head(copy(1)), "copy-1");
    EXPECT_EQ(head(logPath()), "copy-0");
    // The line was appended to the file that could not be rotated, so a failed rotation does not
    // cost the line.
    EXPECT_GT(QFileInfo(logPath()).size(), maxSize + 1);

    ASSERT_EQ(counter->reports.size(), 1);
    EXPECT_EQ(counter->reportStatuses[0], LogStatus::internalError);
    // The report has two parts: the name of the failing function and the error. The csv line below
    // also names the file that could not be moved.
    ASSERT_EQ(counter->reports[0].size(), 2);
    EXPECT_EQ(counter->reports[0][0].text(), "rotateFile(_:)");
    const QStringList csv = linesOf(csvPath());
    ASSERT_EQ(csv.size(), 1);
    EXPECT_TRUE(csv[0].contains(rawValue(LogStatus::internalError) + " rotateFile(_:) "))
        << csv[0].toStdString();
    EXPECT_TRUE(csv[0].contains(copy(3))) << csv[0].toStdString();

    // The next line tries again.
    logLine("again");
    // The current file is still over the limit, so each further line starts another attempt and,
    // while the obstacle remains, another report.
    EXPECT_EQ(counter->reports.size(), 2);
    EXPECT_EQ(linesOf(csvPath()).size(), 2);
}

TEST_F(FileLoggerTest, NoRotationForCsvReportsOrWhenKeepingFewerThanTwoFiles) {
    struct Row {
        const char* name;
        FileReportType type;
        qint64 count;
    };
    // The log is over the limit in each row, so the only things that can hold back the rotation
    // are the record's type and the number of files to keep.
    for (const Row& row : std::vector<Row>{{"onlyCsv", FileReportType::onlyCsv, 8},
                                           {"count 1", FileReportType::onlyLog, 1},
                                           {"count 0", FileReportType::all, 0}}) {
        QDir(folder).removeRecursively();
        logger->logFileCount = row.count;
        makeFile(logPath(), "big", maxSize + 1);
        logLine("line", row.type);
        EXPECT_FALSE(QFileInfo::exists(copy(1))) << row.name;
        const bool toLog = row.type != FileReportType::onlyCsv;
        const bool toCsv = row.type != FileReportType::onlyLog;
        // The file began one byte over the limit, so any growth means that the line was appended.
        // A csv record must leave it as it was.
        EXPECT_EQ(QFileInfo(logPath()).size() > maxSize + 1, toLog) << row.name;
        EXPECT_EQ(linesOf(csvPath()).size(), toCsv ? 1 : 0) << row.name;
    }
}

TEST_F(FileLoggerTest, AFailedWriteIsReportedToTheCsvFile) {
    QDir().mkpath(logPath()); // a folder where the log file should be
    logLine("lost");
    // The lost line produces one report, and that report can be written because the csv file lies
    // in a folder of its own.
    ASSERT_EQ(counter->reports.size(), 1);
    EXPECT_EQ(counter->reports[0][0].text(), "write(data:to:)");
    const QStringList csv = linesOf(csvPath());
    ASSERT_EQ(csv.size(), 1);
    EXPECT_TRUE(
        csv[0].contains(rawValue(LogStatus::internalError) + " write(data:to:) The file “" + logPath()))
        << csv[0].toStdString();

    // Once the obstacle is gone, the next line is written.
    QDir(logPath()).removeRecursively();
    logLine("written");
    EXPECT_EQ(linesOf(logPath()).size(), 1);
    // The count stays at one: the successful write adds no report.
    EXPECT_EQ(counter->reports.size(), 1);
}

TEST_F(FileLoggerTest, AReportThatCannotBeWrittenIsNotReportedAgain) {
    QDir().mkpath(logPath());
    // A plain file with the folder's name keeps the csv folder from being created, so the report
    // about the lost line fails as well.
    makeFile(folder + "/csv", "a plain file where the csv folder should be");
    const std::uint64_t before = service.dispatchedRecords();
    logLine("lost");
    // The line and one report about it; the report's own failure makes no further report.
    EXPECT_EQ(service.dispatchedRecords() - before, 2u);
    ASSERT_EQ(counter->reports.size(), 1);
    EXPECT_EQ(counter->reports[0][0].text(), "write(data:to:)");
    EXPECT_TRUE(QFileInfo(folder + "/csv").isFile());

    logLine("lost too");
    // A second lost line again costs two records, the line and its report, so failures do not
    // multiply from one line to the next.
    EXPECT_EQ(service.dispatchedRecords() - before, 4u);
    EXPECT_EQ(counter->reports.size(), 2);
}

TEST_F(FileLoggerTest, WithoutALogsFolderLinesAreDroppedSilently) {
    DefaultLoggerService quiet;
    auto nowhere = std::make_shared<FileLogger>(std::nullopt, "1");
    auto count = std::make_shared<CountingLogger>();
    quiet.insert(nowhere);
    quiet.insert(count);
    EXPECT_FALSE(nowhere->logFileURL());
    EXPECT_FALSE(nowhere->csvFileURL());
    for (auto type : {FileReportType::all, FileReportType::onlyLog, FileReportType::onlyCsv})
        quiet.log(LogStatus::internalError, type, {"dropped"});
    quiet.flush();
    // Three lines went in and three records were dispatched, so the missing folder led to no
    // report from the file logger.
    EXPECT_EQ(quiet.dispatchedRecords(), 3u);
    EXPECT_TRUE(count->reports.size() == 1); // only the onlyCsv record itself
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(LogsFolder, OpensTheFolderWhenItExistsAndWarnsOtherwise) {
    const auto url = DefaultLoggerService::logsFolderURL();
    ASSERT_TRUE(url);
    // This test works on the logs folder the service itself names, not on a temporary one, and
    // removes it to begin with the folder absent.
    QDir(*url).removeRecursively();
    QStringList alerts;
    QList<QUrl> opened;
    // The warning and the opening are passed in as functions, so the test can record them without
    // showing a dialog or starting a file manager. One warning adds two entries, its message and
    // its informative text.
    auto alert = [&](const QString& message, const QString& informative) {
        alerts << message << informative;
    };
    auto open = [&](const QUrl& u) {
        opened << u;
        return true;
    };
    EXPECT_FALSE(DefaultLoggerService::logsFolderExists());
    DefaultLoggerService::openLogsFolder(alert, open);
    EXPECT_EQ(alerts, (QStringList{"No logs found", "Use app a bit more."}));
    EXPECT_TRUE(opened.isEmpty());

    alerts.clear();
    ASSERT_TRUE(QDir().mkpath(*url));
    EXPECT_TRUE(DefaultLoggerService::logsFolderExists());
    DefaultLoggerService::openLogsFolder(alert, open);
    EXPECT_TRUE(alerts.isEmpty());
    // The folder is handed over as a local file URL, not as a bare path.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(*url)}));
}
