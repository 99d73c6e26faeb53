#include "app/account/UserService.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/TokensManager.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/telemetry/AnalyticsTransport.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The application's REST road against the stand-in API over loopback HTTP, with the real secret store.
class StandinRestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no case works without its
        // server or secret store.
        ASSERT_TRUE(standin.started());
        ASSERT_TRUE(KeyringFixture::start());
        standin.writeConfig();
        // The guest tokens set below come from the configuration just written, so it has to be
        // reloaded before the session is reset.
        platform::AppConfig::shared().reload();
        // The session outlives a case in one process: every case starts as this stand-in's guest.
        UserSessionManager::shared().logout();
        // A failed refresh leaves the session without an access token, as FailedRefreshLogsOut
        // checks, so the guest pair has to be set anew for the next case.
        UserSessionManager::shared().setGuestTokens();
    }

    // Compares names without regard to case, as HTTP header names require. A header that is absent
    // gives an empty string, which the tests use to check that one was not sent; an empty header
    // looks the same.
    static QString header(const QJsonValue& request, const QString& name) {
        const QJsonObject headers = request.toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return {};
    }

    // Turns the service's callback into a return value by waiting for it. The callback writes to a
    // local, so the function must not return before the answer unless the wait has run out; in
    // that case the failure is recorded and a default Result is returned.
    Result<CurrentUserModel> fetchUser() {
        UserService service(std::make_shared<Networker>());
        std::optional<Result<CurrentUserModel>> outcome;
        service.fetchUser([&](Result<CurrentUserModel> r) { outcome = r; });
        // EXPECT is needed here, since ASSERT_TRUE contains a plain return and doesn't compile in
        // a function that returns a value.
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        return outcome.value_or(Result<CurrentUserModel>());
    }

    StandinFixture standin;
};

TEST_F(StandinRestTest, GuestStartStoresTheGuestPairAndFetchesTheUser) {
    auto& session = UserSessionManager::shared();
    EXPECT_EQ(session.accessToken(), standin.guestAccessToken());
    EXPECT_FALSE(session.realUser());

    Result<CurrentUserModel> user = fetchUser();
    ASSERT_TRUE(user) << user.error().text.toStdString();

    const QJsonArray requests = standin.requestsTo("/v2/user/");
    // Exactly one request shows that the guest token was accepted without a retry.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value("method").toString(), "GET");
    // The token travels in XAuthorization; the standard Authorization header must stay unset,
    // which the last check of this case covers.
    EXPECT_EQ(header(requests[0], "XAuthorization"), "Bearer " + standin.guestAccessToken());
    EXPECT_EQ(header(requests[0], "Accept"), "application/json");
    EXPECT_EQ(header(requests[0], "Content-Type"), "application/json");
    EXPECT_EQ(header(requests[0], "Velmora-DeviceCamera"), "true");
    EXPECT_TRUE(header(requests[0], "Authorization").isEmpty());
}

TEST_F(StandinRestTest, ExpiredTokenLeadsToOneRefreshAndOneRetryWithTheNewToken) {
    auto& session = UserSessionManager::shared();
    Networker client;

    // Only the next user request is refused, so the retry gets a normal answer.
    standin.failNext("/v2/user/", 401);
    QFuture<Result<CurrentUserModel>> user = client.getAsync<CurrentUserModel>(
        makeApiURL("user/"), HttpMethod::get, defaultApiHeaders(), std::nullopt);
    // QFuture::result() blocks until there is a result, so the future has to be finished before it
    // is read.
    ASSERT_TRUE(waitFor([&] { return user.isFinished(); }));
    ASSERT_TRUE(user.result()) << user.result().error().text.toStdString();

    QJsonArray users = standin.requestsTo("/v2/user/");
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(header(users[0], "XAuthorization"), "Bearer " + standin.guestAccessToken());
    EXPECT_NE(session.accessToken(), standin.guestAccessToken());
    EXPECT_EQ(header(users[1], "XAuthorization"), "Bearer " + session.accessToken());
    QJsonArray refreshes = standin.requestsTo("/v2/auth/token/");
    ASSERT_EQ(refreshes.size(), 1);
    // The refresh must go out without the access token that was just refused.
    EXPECT_TRUE(header(refreshes[0], "XAuthorization").isEmpty());

    // The same with a completion: the token refused now is the one just issued.
    const QString issued = session.accessToken();
    standin.failNext("/v2/user/", 401);
    std::optional<Result<QByteArray>> raw;
    client.getData(makeApiURL("user/"), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                   [&](Result<QByteArray> r) { raw = r; });
    ASSERT_TRUE(waitFor([&] { return raw.has_value(); }));
    ASSERT_TRUE(*raw);
    // getData hands over the raw bytes, so the test decodes them itself to see that they are a
    // user record.
    EXPECT_TRUE(NetworkerProtocol::decode<CurrentUserModel>(raw->value()));
    users = standin.requestsTo("/v2/user/");
    // The request log covers the whole case: entries 0 and 1 belong to the first pass, 2 and 3 to
    // this one.
    ASSERT_EQ(users.size(), 4);
    EXPECT_EQ(header(users[2], "XAuthorization"), "Bearer " + issued);
    EXPECT_EQ(header(users[3], "XAuthorization"), "Bearer " + session.accessToken());
    EXPECT_NE(session.accessToken(), issued);
    EXPECT_EQ(standin.requestsTo("/v2/auth/token/").size(), 2);
}

// A signed-in user's token runs out: the API's refusal is no user record, and the typed request still
// refreshes once and fetches the user with the new token instead of failing as a decoding error.
TEST_F(StandinRestTest, AnExpiredTokenOnTheUserRecordIsRefreshedOnce) {
    auto& session = UserSessionManager::shared();
    auto pair = TokensManager::parseTokenAnswer(standin.issueTokenPair());
    ASSERT_TRUE(pair);
    // setTokens receives only the token pair, so the login type of a signed-in user is stored by
    // hand.
    Locker::shared().set("loginTypeKey", "GOOGLE");
    session.setTokens(pair.value());
    standin.expireIssuedTokens();
    // The check below compares with this count, so that only refreshes caused by the fetch matter.
    const int refreshesBefore = standin.requestsTo("/v2/auth/token/").size();

    Result<CurrentUserModel> user = fetchUser();
    ASSERT_TRUE(user) << user.error().text.toStdString();
    EXPECT_EQ(standin.requestsTo("/v2/auth/token/").size() - refreshesBefore, 1);
    const QJsonArray users = standin.requestsTo("/v2/user/");
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(header(users[0], "XAuthorization"), "Bearer " + pair.value().accessToken);
    EXPECT_NE(session.accessToken(), pair.value().accessToken);
    EXPECT_EQ(header(users[1], "XAuthorization"), "Bearer " + session.accessToken());
    EXPECT_TRUE(session.realUser());
    ASSERT_TRUE(session.currentUser());
    EXPECT_EQ(session.currentUser()->id, user.value().id);
}

TEST_F(StandinRestTest, FailedRefreshLogsOut) {
    auto& session = UserSessionManager::shared();
    standin.failNext("/v2/user/", 401);
    // Two failures cover the refresh and its single retry; with one, the second try would get a
    // normal answer and the session would survive.
    standin.failNext("/v2/auth/token/", 500, 2);
    int tabSwitches = 0, loginUpdates = 0;
    QObject context;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver("tabSwitchPublisher", &context, [&](const auto&) { ++tabSwitches; });
    center.addObserver("loginUpdate", &context, [&](const auto&) { ++loginUpdates; });

    Networker client;
    std::optional<Result<QByteArray>> outcome;
    client.getData(makeApiURL("user/"), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                   [&](Result<QByteArray> r) { outcome = r; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().text, "👹 could not refresh access token after retry");
    EXPECT_EQ(standin.requestsTo("/v2/auth/token/").size(), 2);
    // With no new token to send, the user request must not be repeated.
    EXPECT_EQ(standin.requestsTo("/v2/user/").size(), 1);
    // The two failed tries end the session once, so each notification may arrive only once.
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_EQ(loginUpdates, 1);
    // The session is left with no token at all; it does not fall back to the guest pair by itself.
    EXPECT_TRUE(session.accessToken().isEmpty());
    EXPECT_FALSE(session.realUser());
}

// A server that rotates refresh tokens refuses the second trade of the same one: requests refused at
// once must share one refresh and retry with its pair, whichever request form they use. The refresh's
// answer waits until every request was refused, so that each of them meets the refresh in flight.
TEST_F(StandinRestTest, ConcurrentExpiredRequestsShareOneRefresh) {
    // Three requests use each request form once; ten give four calls of getData, three of getAsync
    // and three of get.
    for (const int concurrent : {3, 10}) {
        SCOPED_TRACE(concurrent);
        // The number of user requests checked at the end is absolute, so the round before must not
        // remain in the log: ten requests must count 20, not 26.
        standin.reset();
        standin.changeSettings({{"rotateRefreshTokens", true}});
        auto& session = UserSessionManager::shared();
        // A signed-in user's pair, issued by the server for the guest refresh token.
        auto pair = TokensManager::parseTokenAnswer(standin.issueTokenPair());
        ASSERT_TRUE(pair);
        Locker::shared().set("loginTypeKey", "GOOGLE");
        session.setTokens(pair.value());
        // The tokens expire after the session has taken them, so the requests go out with the old
        // token and are refused by the server.
        standin.expireIssuedTokens();
        standin.hold("/v2/auth/token/");
        const int refreshesBefore = standin.requestsTo("/v2/auth/token/").size();
        int loginUpdates = 0;
        QObject context;
        platform::NotificationCenter::defaultCenter().addObserver("loginUpdate", &context,
                                                                  [&](const auto&) { ++loginUpdates; });
        // Has to exist before the first request is sent, or an early refusal would be missed and
        // the wait for the full count would fail.
        RefusalCounter refusals;

        Networker client;
        int succeeded = 0, finished = 0;
        std::vector<QFuture<Result<CurrentUserModel>>> futures;
        for (int i = 0; i < concurrent; ++i) {
            if (i % 3 == 0) {
                client.getData(makeApiURL("user/"), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                               [&](Result<QByteArray> r) {
                                   ++finished;
                                   // Adds 1 only if the request succeeded and its bytes decode, so
                                   // a refusal handed through as data doesn't count as success.
                                   succeeded += r && NetworkerProtocol::decode<CurrentUserModel>(r.value());
                               });
            } else if (i % 3 == 1) {
                futures.push_back(client.getAsync<CurrentUserModel>(makeApiURL("user/"), HttpMethod::get,
                                                                    defaultApiHeaders(), std::nullopt));
            } else {
                client.get<CurrentUserModel>(makeApiURL("user/"), HttpMethod::get, defaultApiHeaders(),
                                             std::nullopt, [&](Result<CurrentUserModel> r) {
                                                 ++finished;
                                                 succeeded += bool(r);
                                             });
            }
        }
        ASSERT_TRUE(waitFor([&] { return refusals.count() == concurrent; })) << refusals.count();
        standin.release("/v2/auth/token/");
        ASSERT_TRUE(waitFor([&] {
            // Futures don't raise finished, so they are asked directly: of ten requests three are
            // futures, and finished has to reach 7.
            return finished == concurrent - int(futures.size()) &&
                   std::all_of(futures.begin(), futures.end(), [](const auto& f) { return f.isFinished(); });
        }));
        for (const auto& future : futures)
            succeeded += bool(future.result());
        EXPECT_EQ(succeeded, concurrent);
        EXPECT_EQ(standin.requestsTo("/v2/auth/token/").size() - refreshesBefore, 1);
        EXPECT_TRUE(session.realUser());
        // A failed refresh would post loginUpdate, as FailedRefreshLogsOut shows, so zero means
        // that no request ended the session.
        EXPECT_EQ(loginUpdates, 0);
        EXPECT_NE(session.accessToken(), pair.value().accessToken);
        // Each request reaches the server twice, once refused and once as its retry: 6 for three
        // requests, 20 for ten.
        EXPECT_EQ(standin.requestsTo("/v2/user/").size(), 2 * concurrent);
    }
}

TEST_F(StandinRestTest, AnalyticsEventsReachTheSinkAlsoAfterItWasDown) {
    // The fault scripted below is matched by path, while analytics() gives a whole URL.
    const QString sinkPath = QUrl(standin.analytics()).path();
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    ASSERT_TRUE(agent.isEnabled());

    agent.setCurrentProductId(42);
    agent.trackEvent("desktop_ARphoto", std::nullopt, std::nullopt, true);
    // Waiting here gets the first event delivered before the outage is scripted, so it can't be
    // among the dropped ones.
    ASSERT_TRUE(waitFor([&] { return standin.analyticsEvents().size() == 1; }));
    QJsonObject first = standin.analyticsEvents()[0].toObject();
    EXPECT_EQ(first.value("event_type").toString(), "desktop_ARphoto");
    // The call named no product, so the id is the current one. It must arrive as text, since
    // QJsonValue::toString() gives an empty string for a number.
    EXPECT_EQ(first.value("event_properties").toObject().value("product_id").toString(), "42");

    // The sink drops the next two batches: the events wait and arrive afterwards.
    standin.scriptFault({{"path", sinkPath}, {"drop", true}, {"count", 2}});
    int failures = 0;
    QObject::connect(agent.transport(), &platform::AnalyticsTransport::deliveryFailed, [&] { ++failures; });
    agent.trackEvent("desktop_gallery_click");
    agent.trackEvent("desktop_favorite", 7, std::nullopt, true);
    // The limit is set explicitly because the events arrive only after failed deliveries have been
    // repeated.
    ASSERT_TRUE(waitFor([&] { return standin.analyticsEvents().size() == 3; }, 60000));
    // At least one failure proves that the outage was met; the exact number is left open, as it
    // depends on how the events are batched.
    EXPECT_GE(failures, 1);
    QStringList types;
    for (const auto& e : standin.analyticsEvents())
        types << e.toObject().value("event_type").toString();
    // The whole list is compared, so a lost event, a duplicate or a changed order after the outage
    // would fail.
    EXPECT_EQ(types, (QStringList{"desktop_ARphoto", "desktop_gallery_click", "desktop_favorite"}));
}

} // namespace
