/*
 * Checks how token answers are parsed and how a refresh changes the session. The parser case works
 * on plain bytes; the others send real requests to a loopback server whose answers they script.
 * They share one session object: its refresh token goes into the request body, the answer's pair
 * and lifetime go back into it, and the assertions read the tokens, the login state and the stored
 * expiry from there. Refreshes finish later, so each case waits before it looks at the result.
 */
#include "app/core/rest/DefaultsReaders.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/TokensManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QDateTime>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

TEST(TokenAnswerTest, MembersAreCheckedInOrder) {
    // An empty expected text marks the body that must parse. The fourth body lacks four members,
    // yet the error names only access_token, the first one checked. A lifetime given as the string
    // "3600" is refused like a missing one, and an array, though valid JSON, gets the general
    // message because it has no members.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {R"({"access_token":"a","expires_in":3600,"token_type":"t","scope":"s","refresh_token":"r"})", ""},
        {R"({"access_token":"a","expires_in":3600,"token_type":"t","refresh_token":"r"})",
         "Failed to deserialize [scope]."},
        {R"({"access_token":"a","expires_in":"3600","token_type":"t","scope":"s","refresh_token":"r"})",
         "Failed to deserialize [expires_in]."},
        {R"({"expires_in":1})", "Failed to deserialize [access_token]."},
        {R"([1,2])", "Failed to deserialize data."},
    };
    for (const auto& [body, expected] : cases) {
        auto result = TokensManager::parseTokenAnswer(body);
        if (expected.isEmpty()) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result.value().expiresIn, 3600);
        } else {
            ASSERT_FALSE(result) << body.constData();
            EXPECT_EQ(result.error().text, expected);
        }
    }
    EXPECT_FALSE(TokensManager::parseTokenAnswer("not json"));
}

class TokensManagerTest : public RestFixture {};

TEST_F(TokensManagerTest, SignedInRefreshStoresThePairAndItsExpiry) {
    auto& session = UserSessionManager::shared();
    // The old lifetime of 60 seconds differs from the 3600 in the answer, so the expiry check
    // below, which accepts 3540 to 3660, would notice a date left over from this pair.
    session.setTokens(TokenConvertModel{"UserAccess0123456789", 60, "Bearer", "s", "UserRefresh0123456789"});
    ASSERT_TRUE(session.realUser());
    server.script("/v2/auth/token/",
                  {Reply{200, tokenAnswer("NextAccess0123456789", "NextRefresh0123456789", 3600)}});

    auto result = TokensManager::shared().refreshTokenAsync();
    ASSERT_TRUE(waitFor([&] { return result.isFinished(); }));
    ASSERT_TRUE(result.result());
    EXPECT_EQ(server.requestsTo("/v2/auth/token/").size(), 1);
    EXPECT_TRUE(server.requestsTo("/v2/auth/token/").first().body.contains("UserRefresh0123456789"));
    EXPECT_EQ(session.accessToken(), "NextAccess0123456789");
    EXPECT_EQ(session.refreshToken(), "NextRefresh0123456789");
    EXPECT_TRUE(session.realUser());
    // What the session writes is what the reader reads.
    const auto expiry = accessTokenExpireDate(session.defaults());
    ASSERT_TRUE(expiry);
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(*expiry), 3600, 60);
    session.setGuestTokens();
    ASSERT_TRUE(accessTokenExpireDate(session.defaults()));
    // Seconds are divided by 86400 to compare in days: the guest pair must run for 3650 days, give
    // or take one.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(*accessTokenExpireDate(session.defaults())) / 86400.0,
                3650, 1);
}

// The server rotates the refresh token at every refresh: the session's login type, not the token's text,
// says whether a refresh signs anybody in.
TEST_F(TokensManagerTest, RefreshesInARowKeepTheSessionsKind) {
    struct Row {
        const char* name;
        bool signedIn;
    };
    for (const Row& row : {Row{"guest", false}, Row{"signed in", true}}) {
        SCOPED_TRACE(row.name);
        auto& session = UserSessionManager::shared();
        // Both rows start from the same guest state. The "login" key is removed as well, because
        // the guest row requires it to be absent after every refresh.
        session.logout();
        session.setGuestTokens();
        session.defaults().removeObject("login");
        if (row.signedIn) {
            Locker::shared().set("loginTypeKey", "GOOGLE");
            session.setTokens(TokenConvertModel{"UserAccess0123456789", 60, "Bearer", "s", "UserRefresh0"});
        }
        // Starts again at zero for each row, so the answer to refresh i always carries the token
        // numbered i.
        int served = 0;
        server.handle("/v2/auth/token/", [&served](const auto&) {
            ++served;
            return Reply{200, tokenAnswer(QStringLiteral("Rotated%1Access0123456789").arg(served),
                                          QStringLiteral("Rotated%1Refresh0123456789").arg(served))};
        });
        for (int i = 1; i <= 3; ++i) {
            // Kept apart from ok so that a failed refresh ends the wait at once and is reported by
            // the second assertion, not by a timeout.
            bool done = false, ok = false;
            TokensManager::shared().refreshToken([&](bool result) {
                done = true;
                ok = result;
            });
            ASSERT_TRUE(waitFor([&] { return done; }));
            ASSERT_TRUE(ok);
            EXPECT_EQ(session.refreshToken(), QStringLiteral("Rotated%1Refresh0123456789").arg(i));
            EXPECT_EQ(session.realUser(), row.signedIn) << "after refresh " << i;
            EXPECT_EQ(session.defaults().contains("login"), row.signedIn) << "after refresh " << i;
        }
        // Each refresh sent the token the one before it brought.
        EXPECT_TRUE(server.requestsTo("/v2/auth/token/").last().body.contains("Rotated2Refresh0123456789"));
    }
    UserSessionManager::shared().logout();
    UserSessionManager::shared().setGuestTokens();
}

TEST_F(TokensManagerTest, ExpiredDateTriggersOneRefreshAndTheGuestExpiryNone) {
    auto& session = UserSessionManager::shared();
    server.handle("/v2/auth/token/", [](const auto&) {
        return Reply{200, tokenAnswer("NextAccess0123456789", "NextRefresh0123456789")};
    });
    TokensManager::shared().refreshTokenIfExpired(); // the guest pair lasts ten years
    // Moves the stored expiry one second into the past, leaving the tokens alone, so the date is
    // the only reason for the next call to refresh.
    session.defaults().set("accessTokenExpireDate", QDateTime::currentDateTimeUtc().addSecs(-1));
    TokensManager::shared().refreshTokenIfExpired();
    ASSERT_TRUE(waitFor([&] { return session.accessToken() == "NextAccess0123456789"; }));
    // The count covers both calls: had the first one sent a request for the unexpired guest pair,
    // it would be 2.
    EXPECT_EQ(server.requestsTo("/v2/auth/token/").size(), 1);
    // A guest refreshed with the guest refresh token stays a guest.
    EXPECT_FALSE(session.realUser());
    EXPECT_FALSE(session.defaults().contains("login"));
}

} // namespace
