#include "app/core/AmplitudeAgent.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telemetry/AnalyticsTransport.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

class AnalyticsTest : public RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        server.handle("/2/httpapi", [this](const LoopbackServer::Request& r) {
            QJsonObject body = QJsonDocument::fromJson(r.body).object();
            EXPECT_EQ(body.value("api_key").toString(), "0123456789abcdef0123456789abcdef");
            for (const auto& e : body.value("events").toArray())
                received << e.toObject();
            return Reply{200, R"({"code":200})"};
        });
        platform::AppConfig::shared().setValue(platform::config::analyticsEndpoint,
                                               server.origin() + "/2/httpapi");
        platform::AppConfig::shared().setValue(platform::config::analyticsApiKey,
                                               "0123456789abcdef0123456789abcdef");
    }
    QJsonObject event(const QString& type) const {
        for (const auto& e : received)
            if (e.value("event_type").toString() == type)
                return e;
        return {};
    }
    QList<QJsonObject> received;
};

TEST_F(AnalyticsTest, EventsReachTheSinkWithTheirProperties) {
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    ASSERT_TRUE(agent.isEnabled());

    agent.setAnalyticsUserId(99);
    agent.setCurrentProductId(42);
    agent.trackEvent("desktop_ARphoto", std::nullopt, std::nullopt, true);
    agent.trackEvent("desktop_favorite", 7, std::nullopt, true);
    agent.trackEvent("desktop_gallery_click", std::nullopt, QString("zoom"), false);
    agent.productUsageStart = AmplitudeAgent::referenceNow() - 5;
    agent.trackEventWithTime("desktop_ARtimeSpend", AmplitudeAgent::referenceNow());
    agent.setCurrentProductId(std::nullopt);
    agent.trackEvent("desktop_ARsaved", std::nullopt, std::nullopt, true);
    ASSERT_TRUE(waitFor([&] { return received.size() == 5; }));

    auto props = [&](const char* type) { return event(type).value("event_properties").toObject(); };
    EXPECT_EQ(props("desktop_ARphoto").value("product_id").toString(), "42");
    EXPECT_EQ(props("desktop_favorite").value("product_id").toString(), "7");
    EXPECT_EQ(props("desktop_gallery_click"), QJsonObject({{"service_name", "zoom"}}));
    EXPECT_EQ(props("desktop_ARtimeSpend").value("product_id").toString(), "42");
    EXPECT_NEAR(props("desktop_ARtimeSpend").value("timeKey").toDouble(), 5.0, 1.0);
    EXPECT_EQ(props("desktop_ARsaved").value("product_id").toString(), "0");
    for (const auto& e : received) {
        EXPECT_EQ(e.value("user_id").toString(), "99");
        EXPECT_FALSE(e.value("device_id").toString().isEmpty());
        EXPECT_GT(e.value("time").toInteger(), 0);
    }
    // Every event with a product writes one debug line; the others none.
    EXPECT_EQ(UserSessionManager::shared().debugMainText().count("📣 track event"), 4);
}

TEST_F(AnalyticsTest, EventsSentWhileTheSinkIsDownArriveAfterARestart) {
    server.stop();
    {
        AmplitudeAgent agent(UserSessionManager::shared().defaults());
        agent.setup();
        int failures = 0;
        QObject::connect(agent.transport(), &platform::AnalyticsTransport::deliveryFailed,
                         [&] { ++failures; });
        agent.trackEvent("desktop_intro_continue");
        agent.trackEvent("desktop_app_start", 3, std::nullopt, true);
        ASSERT_TRUE(waitFor([&] { return failures > 0; }));
        EXPECT_EQ(agent.transport()->pendingCount(), 2);
    }
    ASSERT_TRUE(server.listenAgain());
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    ASSERT_TRUE(waitFor([&] { return received.size() >= 2; }, 60000));
    EXPECT_TRUE(waitFor([&] { return agent.transport()->pendingCount() == 0; }));
    EXPECT_EQ(received.size(), 2);
    EXPECT_FALSE(event("desktop_intro_continue").isEmpty());
    EXPECT_EQ(event("desktop_app_start").value("event_properties").toObject().value("product_id").toString(),
              "3");
}

TEST_F(AnalyticsTest, WithoutAKeyAnalyticsIsOff) {
    platform::AppConfig::shared().setValue(platform::config::analyticsApiKey, "");
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    EXPECT_FALSE(agent.isEnabled());
    agent.trackEvent("desktop_intro_continue");
    agent.setCurrentProductId(5);
    EXPECT_EQ(UserSessionManager::shared().defaults().integerForKey("lastSelectedProductId"), 5);
}

} // namespace
