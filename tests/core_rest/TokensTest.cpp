#include "app/core/TokensManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QDateTime>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

TEST(TokenAnswerTest, MembersAreCheckedInOrder) {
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
    double expiry = session.defaults().doubleForKey("accessTokenExpireDate");
    double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_NEAR(expiry - now, 3600, 60);
}

TEST_F(TokensManagerTest, ExpiredDateTriggersOneRefreshAndTheGuestExpiryNone) {
    auto& session = UserSessionManager::shared();
    server.handle("/v2/auth/token/", [](const auto&) {
        return Reply{200, tokenAnswer("NextAccess0123456789", "NextRefresh0123456789")};
    });
    TokensManager::shared().refreshTokenIfExpired(); // the guest pair lasts ten years
    session.defaults().set("accessTokenExpireDate",
                           double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 1.0);
    TokensManager::shared().refreshTokenIfExpired();
    ASSERT_TRUE(waitFor([&] { return session.accessToken() == "NextAccess0123456789"; }));
    EXPECT_EQ(server.requestsTo("/v2/auth/token/").size(), 1);
    // A guest refreshed with the guest refresh token stays a guest.
    EXPECT_FALSE(session.realUser());
    EXPECT_FALSE(session.defaults().contains("login"));
}

} // namespace
