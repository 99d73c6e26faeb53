#include "app/core/logging/BundleInfo.h"
#include "app/core/logging/ConsoleLogger.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/FileLogger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Folders.h"

#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString readAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f))
        bytes.append(buf, static_cast<qsizetype>(n));
    return QString::fromUtf8(bytes);
}

// Records what reaches a logger, and on which queue it is written.
class RecordingLogger : public BaseLogger {
public:
    void write(LogStatus status, FileReportType type, const QString& line) override {
        std::lock_guard lock(mutex);
        lines.append(line);
        statuses.append(status);
        types.append(type);
    }
    std::mutex mutex;
    QStringList lines;
    QList<LogStatus> statuses;
    QList<FileReportType> types;
};

const QRegularExpression stampedLine(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) \t\t (.*)$"));

} // namespace

TEST(LoggingService, RegisteredLoggersWriteOneStampedLineToTheLogFileAndNothingToTheConsole) {
    // A service of its own: the shared one may hold loggers that other cases registered.
    DefaultLoggerService service;
    const QString folder = platform::Folders::applicationSupport() + "/" + appDisplayName();
    const QString path = folder + "/Velmora.debug." + appVersionWithBuild() + ".log";
    QFile::remove(path);
    QObject caller;
    // Before registration a record reaches no logger.
    service.logError({&caller, __LINE__, "before()", "lost"});
    service.registerLoggers();
    ASSERT_EQ(service.loggers().size(), 2);

    service.log(LogStatus::request, FileReportType::onlyLog, {&caller, 1, "request()", "never written"});
    service.log(LogStatus::response, FileReportType::onlyLog, {&caller, 2, "response()", "never written"});
    service.logError({LogItem::type<DefaultLoggerService>(), 46, "fetchUser(completion:)", "❌ failed", 401});
    service.flush();

    ASSERT_EQ(DefaultLoggerService::logsFolderURL(), QDir::cleanPath(folder));
    EXPECT_EQ(FileLogger::currentLogFileURL(), path);
    const QString text = readAll(path);
    ASSERT_TRUE(text.endsWith('\n')) << text.toStdString();
    const QStringList lines = text.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 1) << text.toStdString();
    const auto match = stampedLine.match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(match.captured(2),
              rawValue(LogStatus::internalError) +
                  QStringLiteral(" DefaultLoggerService 46 fetchUser(completion:) ❌ failed 401"));
    EXPECT_FALSE(QDir(folder + "/csv").exists());
}

TEST(LoggingService, ConsoleLoggerPrintsQuotedLinesOnlyWhenBothSwitchesAllow) {
    struct Row {
        bool suppressed;
        bool shouldPrint;
        bool prints;
    };
    for (const Row& row : std::vector<Row>{{false, true, true}, {false, false, false}, {true, true, false}}) {
        std::FILE* out = std::tmpfile();
        DefaultLoggerService service;
        auto console = std::make_shared<ConsoleLogger>(row.suppressed, out);
        console->setShouldPrintToConsole(row.shouldPrint);
        service.insert(console);
        service.log(LogStatus::internalReport, FileReportType::onlyLog, {"say \"hi\"\\"});
        service.flush();
        const QString printed = readAll(out);
        std::fclose(out);
        if (!row.prints) {
            EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
            continue;
        }
        EXPECT_TRUE(printed.startsWith(QStringLiteral("\"\\t\\t\" \"20"))) << printed.toStdString();
        EXPECT_TRUE(printed.endsWith(QStringLiteral("\\t\\t ") + rawValue(LogStatus::internalReport) +
                                     QStringLiteral(" say \\\"hi\\\"\\\\\"\n")))
            << printed.toStdString();
    }
}

TEST(LoggingService, ALoggerIsAMemberOnceAndEachLoggerStampsItsOwnEntry) {
    DefaultLoggerService service;
    auto first = std::make_shared<RecordingLogger>();
    auto second = std::make_shared<RecordingLogger>();
    EXPECT_TRUE(service.insert(first));
    EXPECT_FALSE(service.insert(first));
    EXPECT_TRUE(service.insert(second));
    EXPECT_EQ(first->loggerID(), second->loggerID());
    ASSERT_EQ(service.loggers().size(), 2);

    second->setEnabledElements({LogStatus::internalError});
    service.logReport({"report"});
    service.logError({"error"});
    service.flush();
    EXPECT_EQ(first->statuses, (QList<LogStatus>{LogStatus::internalReport, LogStatus::internalError}));
    EXPECT_EQ(second->statuses, (QList<LogStatus>{LogStatus::internalError}));
    EXPECT_NE(first->queue()->label(), second->queue()->label());
    EXPECT_TRUE(QRegularExpression("^loggerManager-queue-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                    .match(first->queue()->label())
                    .hasMatch());
}

TEST(LoggingService, AWriteTaskOfALoggerThatHasGoneWritesNothing) {
    QTemporaryDir dir;
    auto logger = std::make_shared<FileLogger>(dir.path(), "1");
    std::weak_ptr<FileLogger> weak = logger;
    const QString path = *logger->logFileURL();
    // The logger's last owner is a task on the logger's own queue, with a line queued behind it; the queue
    // is held until both are in, so they run one after the other. The line is then the write of a logger
    // that has gone: it must neither write nor keep the logger alive to write.
    std::promise<void> gate;
    logger->queue()->async([opened = gate.get_future().share()] { opened.wait(); });
    logger->queue()->async([owner = logger]() mutable { owner.reset(); });
    logger->log(LogStatus::internalError, FileReportType::onlyLog, {"late"});
    logger.reset();
    gate.set_value();
    ASSERT_TRUE(test::waitFor([&] { return weak.expired(); }));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(LoggingService, RecordsFromManyThreadsReachEachLoggerInOneOrderWhileLoggersRegister) {
    DefaultLoggerService service;
    auto first = std::make_shared<RecordingLogger>();
    service.insert(first);
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                service.logReport({t, i});
        });
    // Registration races the dispatches on purpose.
    auto late = std::make_shared<RecordingLogger>();
    service.insert(late);
    for (auto& w : workers)
        w.join();
    service.flush();
    ASSERT_EQ(first->lines.size(), threads * perThread);
    // The late logger saw a suffix of the same order.
    ASSERT_LE(late->lines.size(), first->lines.size());
    const qsizetype offset = first->lines.size() - late->lines.size();
    for (qsizetype i = 0; i < late->lines.size(); ++i)
        ASSERT_EQ(late->lines[i].section(' ', 1), first->lines[offset + i].section(' ', 1));
}
