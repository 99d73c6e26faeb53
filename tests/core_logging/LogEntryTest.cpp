#include "app/core/logging/LogEntry.h"
#include "app/core/logging/BaseLogger.h"
#include "app/core/rest/CustomError.h"

#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace velmora;

namespace {
class DeviceService;
namespace inner {
template <typename T> struct Holder;
}

QString described(LogStatus status, const LogPayload& payload) {
    return LogEntry{QDateTime::currentDateTime(), status, payload}.description();
}
} // namespace

TEST(LogEntry, DescriptionJoinsPresentItemsAfterTheStatus) {
    const QString error = QStringLiteral("\t\t ") + rawValue(LogStatus::internalError);
    const QString response = QStringLiteral("\t\t ") + rawValue(LogStatus::response);
    struct Row {
        const char* name;
        LogStatus status;
        LogPayload payload;
        QString expected;
    };
    const std::vector<Row> rows = {
        {"empty", LogStatus::internalError, {}, error},
        {"only absent", LogStatus::internalError, {std::nullopt, LogItem()}, error},
        {"absent leaves no gap", LogStatus::internalError, {"text", std::nullopt, 7}, error + " text 7"},
        {"tabs then blank", LogStatus::response, {"x"}, response + " x"},
        {"numbers and flags",
         LogStatus::internalError,
         {3.0, 0.1, -2.5e-8, true, false, qint64(-12)},
         error + " 3.0 0.1 -2.5e-08 true false -12"},
        {"type and custom error",
         LogStatus::internalError,
         {LogItem::type<DeviceService>(), LogItem::type<inner::Holder<int>>(), CustomError::custom("bad"),
          Result<int>::failure(CustomError{"The request timed out.", 5}).error()},
         error + " DeviceService Holder custom(\"bad\") custom(\"The request timed out.\")"},
        {"enumerations",
         LogStatus::internalError,
         {Qt::Vertical, QtMsgType::QtWarningMsg, Qt::Key_Escape},
         error + " Vertical 1 Key_Escape"},
        {"address and bytes",
         LogStatus::internalError,
         {QUrl("https://user:secret@127.0.0.1/v2/x?a=1"), QByteArray("token")},
         error + " https://user@127.0.0.1/v2/x?a=1 5 bytes"},
        {"optional", LogStatus::internalError, {std::optional<int>(), std::optional<int>(4)}, error + " 4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(described(row.status, row.payload).toStdString(), row.expected.toStdString()) << row.name;
}

TEST(LogEntry, ControlCharactersInItemsCannotForgeALine) {
    const QString forged = QStringLiteral("ok\n2026-01-01T00:00:00.000Z \t\t fake\r\x1b[2J\u2028end");
    const QString text = described(LogStatus::internalReport, {forged});
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    EXPECT_FALSE(text.contains(QChar(0x1B)));
    EXPECT_FALSE(text.contains(QChar(0x2028)));
    EXPECT_TRUE(
        text.endsWith(QStringLiteral(" ok\\n2026-01-01T00:00:00.000Z \\t\\t fake\\r\\u{1B}[2J\\u{2028}end")));
    // The status's own tabs stay as they are.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\t\t ") + rawValue(LogStatus::internalReport)));
}

TEST(LogEntry, ObjectsDescribeByTheirClass) {
    QObject object;
    object.setObjectName("caller");
    const QString text = LogItem(&object).text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("QObject("))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("caller")));
    EXPECT_TRUE(LogItem(static_cast<QObject*>(nullptr)).isAbsent());
}

TEST(LogEntry, DateStampHasMillisecondsAndTheZoneOffset) {
    const QDate day(2026, 3, 4);
    const QTime time(5, 6, 7, 89);
    struct Row {
        int offsetSeconds;
        const char* expected;
    };
    for (const Row& row : std::vector<Row>{{0, "2026-03-04T05:06:07.089Z"},
                                           {2 * 3600, "2026-03-04T05:06:07.089+02:00"},
                                           {-(5 * 3600 + 1800), "2026-03-04T05:06:07.089-05:30"}}) {
        const QDateTime date(day, time, QTimeZone(row.offsetSeconds));
        EXPECT_EQ(BaseLogger::formatDate(date), QString::fromLatin1(row.expected));
    }
}

TEST(LogEntry, StampsUseTheSystemsCurrentTimeZone) {
    const QByteArray saved = qgetenv("TZ");
    struct Row {
        const char* zone;
        const char* suffix;
    };
    for (const Row& row :
         std::vector<Row>{{"UTC", "Z"}, {"Asia/Kolkata", "+05:30"}, {"America/St_Johns", ":30"}}) {
        qputenv("TZ", row.zone);
        tzset();
        // A fresh thread: the zone is looked up anew rather than taken from this thread's last stamp.
        QString stamp;
        std::thread([&] { stamp = BaseLogger::formatDate(BaseLogger::now()); }).join();
        EXPECT_TRUE(stamp.endsWith(QLatin1String(row.suffix))) << row.zone << " " << stamp.toStdString();
        EXPECT_LT(
            std::abs(QDateTime::fromString(stamp, Qt::ISODateWithMs).msecsTo(QDateTime::currentDateTime())),
            60000);
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}
