#include "app/core/logging/LogStatus.h"

#include <QJsonValue>
#include <QSet>
#include <gtest/gtest.h>

using namespace velmora;

namespace {
QString fromCodePoints(std::initializer_list<char32_t> cps, const char* words) {
    return QString::fromUcs4(cps.begin(), static_cast<qsizetype>(cps.size())) + QLatin1Char(' ') +
           QString::fromUtf8(words);
}
} // namespace

TEST(LogStatus, RawTextsCarryTheExactSymbolsAndTabs) {
    struct Row {
        LogStatus status;
        QString text;
    };
    const std::vector<Row> rows = {
        {LogStatus::internalError, fromCodePoints({0x1F479}, "internal error...")},
        {LogStatus::internalWarning, fromCodePoints({0x26A0, 0xFE0F}, "internal warning...")},
        {LogStatus::internalReport, fromCodePoints({0x1F9E1}, "reporting...")},
        {LogStatus::requestError, fromCodePoints({0x274C}, "request failed...")},
        {LogStatus::response, fromCodePoints({0x1F4E5}, "Response\t\t")},
        {LogStatus::preparingUploadItem, fromCodePoints({0x1F7E1}, "Encrypting...\t\t")},
        {LogStatus::backupFinished, fromCodePoints({0x1F469, 0x200D, 0x1F9B0}, "Finalizing backup...\t\t")},
        {LogStatus::requestingDestination, fromCodePoints({0x1F7E3}, "Reqesting destination...\t\t")},
        {LogStatus::recoveryFinished,
         fromCodePoints({0x1F469, 0x200D, 0x1F9B0}, "Finalizing recovery...\t\t")},
        {LogStatus::finishEventLogged,
         fromCodePoints({0x2705}, "Event was successfully logged to cloud\t\t")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(rawValue(row.status), row.text) << static_cast<int>(row.status);
}

TEST(LogStatus, EveryRawTextIsDistinctAndReadsBackAsItsStatus) {
    ASSERT_EQ(allLogStatuses().size(), logStatusCount);
    QSet<QString> texts;
    QSet<size_t> hashes;
    for (int i = 0; i < logStatusCount; ++i) {
        const auto status = allLogStatuses()[i];
        EXPECT_EQ(static_cast<int>(status), i);
        texts.insert(rawValue(status));
        hashes.insert(qHash(status));
        EXPECT_EQ(logStatusFromRawValue(rawValue(status)), status);
        EXPECT_EQ(logStatusFromJson(toJson(status)), status);
        EXPECT_EQ(qHash(status), qHash(rawValue(status)));
    }
    EXPECT_EQ(texts.size(), logStatusCount);
    EXPECT_EQ(hashes.size(), logStatusCount);
}

TEST(LogStatus, RawValueMustMatchExactlyIncludingTrailingTabs) {
    const QString response = fromCodePoints({0x1F4E5}, "Response");
    EXPECT_EQ(logStatusFromRawValue(response), std::nullopt);
    EXPECT_EQ(logStatusFromRawValue(response + QStringLiteral("\t\t")), LogStatus::response);
    EXPECT_EQ(logStatusFromRawValue(u"internalError"), std::nullopt);
    EXPECT_EQ(logStatusFromJson(QJsonValue(3)), std::nullopt);
}

TEST(LogStatus, FileLoggerTakesAllButRequestAndResponse) {
    EXPECT_EQ(fileLoggerExcludedStatuses(), (QList<LogStatus>{LogStatus::request, LogStatus::response}));
    const auto& enabled = fileLoggerEnabledStatuses();
    ASSERT_EQ(enabled.size(), 49);
    const QList<LogStatus> head = {LogStatus::internalError,  LogStatus::internalWarning,
                                   LogStatus::internalReport, LogStatus::decodedData,
                                   LogStatus::requestError,   LogStatus::idle};
    EXPECT_EQ(enabled.mid(0, 6), head);
    EXPECT_FALSE(enabled.contains(LogStatus::request));
    EXPECT_FALSE(enabled.contains(LogStatus::response));
    EXPECT_EQ(enabled.last(), LogStatus::finishEventLogged);
}
