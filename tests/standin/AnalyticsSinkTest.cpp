#include "tests/support/StandinFixture.h"

#include <gtest/gtest.h>

using velmora::test::StandinFixture;

namespace {

TEST(AnalyticsSinkTest, KeepsAcceptedBatchesAndRefusesBadOnes) {
    StandinFixture standin;
    ASSERT_TRUE(standin.started());
    const QString key = standin.setting(QStringLiteral("analytics/apiKey"));
    // The key is a parameter so that a well-formed batch can be sent with a wrong one.
    auto send = [&](const QString& apiKey, const QJsonArray& events) {
        return standin.post(QUrl(standin.analytics()),
                            QJsonDocument(QJsonObject{{QStringLiteral("api_key"), apiKey},
                                                      {QStringLiteral("events"), events}})
                                .toJson());
    };
    const QJsonObject start{{"event_type", "desktop_app_start"},
                            {"device_id", "device-12345"},
                            {"event_properties", QJsonObject{{"product_id", "0"}}}};
    const QJsonObject photo{
        {"event_type", "desktop_ARphoto"}, {"user_id", "1001"}, {"device_id", "device-12345"}};

    const auto accepted = send(key, {start, photo});
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.json()[QStringLiteral("events_ingested")], 2);

    EXPECT_EQ(send(QStringLiteral("0123456789abcdef0123456789abcdef"), {start}).status, 400);
    EXPECT_EQ(send(key, {QJsonObject{{"device_id", "device-12345"}}}).status, 400) << "no event_type";
    EXPECT_EQ(send(key, {QJsonObject{{"event_type", "desktop_x"}}}).status, 400) << "nobody's event";
    // The failure is set up just before a batch that was accepted earlier, so the 503 can only
    // come from the script.
    standin.failNext(QStringLiteral("/2/httpapi"), 503);
    EXPECT_EQ(send(key, {photo}).status, 503);

    // Five batches were sent, but only the first counts: its two events, in the order sent.
    const QJsonArray kept = standin.analyticsEvents();
    ASSERT_EQ(kept.size(), 2) << "refused batches keep nothing";
    EXPECT_EQ(kept[0].toObject(), start);
    EXPECT_EQ(kept[1].toObject(), photo);
}

} // namespace
