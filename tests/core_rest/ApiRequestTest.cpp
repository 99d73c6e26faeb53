/*
 * Checks how API requests are put together, looking at the built values rather than sending them:
 * the URL from environment, path and query, then the default headers, then the token requests. The
 * results depend on shared state, namely the base addresses in AppConfig and the tokens in
 * UserSessionManager, so each case sets or clears that state before it builds.
 */
#include "app/core/rest/ApiEnvironment.h"
#include "app/core/rest/TokensManager.h"
#include "tests/core_rest/RestFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct UrlCase {
    int environment;
    QString path;
    // No list and an empty list differ: std::nullopt leaves the URL bare, an empty list still adds
    // "?".
    QueryItems items;
    QString expected;
};

TEST(ApiRequestTest, UrlsJoinTheEnvironmentBaseAndEncodeTheQuery) {
    auto& config = platform::AppConfig::shared();
    config.setValue(platform::config::apiBaseAlternate, "https://alt.velmora.test/v2/");
    config.setValue(platform::config::apiBasePreproduction, "https://pre.velmora.test/v2/");
    // User info and fragment are there to be dropped: no expected URL contains them.
    config.setValue(platform::config::apiBaseProduction, "http://user:pw@127.0.0.1:8765/v2/#frag");

    // In the query "&" becomes %26 and a space %20, while "+" stays; "=" is encoded in a name but
    // not in a value. Paths are joined as they are, so "/user/" yields a double slash. The unknown
    // environment 7 falls back to the production base.
    const std::vector<UrlCase> cases = {
        {2, "user/", std::nullopt, "http://127.0.0.1:8765/v2/user/"},
        {2, "user/", QList<QueryItem>{}, "http://127.0.0.1:8765/v2/user/?"},
        {2, "products/store", QList<QueryItem>{{"skip", "10"}, {"limit", "20"}},
         "http://127.0.0.1:8765/v2/products/store?skip=10&limit=20"},
        {2, "p", QList<QueryItem>{{"q", "a&b+c d"}, {"n=m", "x=y"}},
         "http://127.0.0.1:8765/v2/p?q=a%26b+c%20d&n%3Dm=x=y"},
        {2, "/user/", std::nullopt, "http://127.0.0.1:8765/v2//user/"},
        {0, "user/", std::nullopt, "https://alt.velmora.test/v2/user/"},
        {1, "user/", std::nullopt, "https://pre.velmora.test/v2/user/"},
        {7, "user/", std::nullopt, "http://127.0.0.1:8765/v2/user/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeApiURL(c.environment, c.path, c.items).toString(QUrl::FullyEncoded), c.expected)
            << c.path.toStdString();
    EXPECT_EQ(apiEnvironment(), 2);
}

class ApiHeadersTest : public RestFixture {};

TEST_F(ApiHeadersTest, DefaultHeadersCarryTheSessionTokenAsItIsNow) {
    HeaderSet headers = defaultApiHeaders();
    EXPECT_EQ(headers.size(), 5);
    EXPECT_EQ(headers.value("XAuthorization").toString(), "Bearer " + guestAccess);
    EXPECT_EQ(headers.value("Content-Type").toString(), "application/json");
    EXPECT_EQ(headers.value("Accept").toString(), "application/json");
    EXPECT_EQ(headers.value("Connection").toString(), "keep-alive");
    EXPECT_EQ(headers.value("Velmora-DeviceCamera").toString(), "true");

    // Headers are built from the session at each call, so a kept set goes stale. Without a token
    // the header remains, as "Bearer " with nothing after it.
    UserSessionManager::shared().clearTokens();
    EXPECT_EQ(defaultApiHeaders().value("XAuthorization").toString(), "Bearer ");
}

TEST_F(ApiHeadersTest, TokenRequestForms) {
    // Apple: body only, one header.
    TokenRequest apple = convertTokenRequest("apple-identity", VLLoginType::apple);
    EXPECT_EQ(apple.path, "auth/convert-token");
    EXPECT_FALSE(apple.queryItems);
    ASSERT_TRUE(apple.body);
    EXPECT_EQ(apple.body->value("backend").toString(), "apple-id-macos");
    EXPECT_EQ(apple.body->value("grant_type").toString(), "convert_token");
    EXPECT_EQ(apple.body->value("token").toString(), "apple-identity");
    EXPECT_EQ(tokenRequestHeaders(false).keys(), QStringList{"Content-Type"});

    // Every other login type takes the query form with the Google backend.
    for (VLLoginType type : {VLLoginType::google, VLLoginType::metamask, VLLoginType::none}) {
        TokenRequest r = convertTokenRequest("tok", type);
        EXPECT_FALSE(r.body);
        ASSERT_TRUE(r.queryItems);
        QStringList names;
        for (const auto& [name, value] : *r.queryItems)
            names << name;
        // The order is compared too, and it makes position 3 below the backend.
        EXPECT_EQ(names, (QStringList{"client_id", "client_secret", "grant_type", "backend", "token"}));
        EXPECT_EQ(r.queryItems->at(3).second, "google-oauth2");
    }

    // No stored refresh token: the environment's fallback.
    UserSessionManager::shared().clearTokens();
    platform::AppConfig::shared().setValue(platform::config::apiFallbackRefreshToken,
                                           "Fallback0123456789abcdefghijkl");
    // The fallback counts as a guest token: usesGuestRefreshToken is set although the value came
    // from the configuration.
    TokenRequest refresh = refreshTokenRequest();
    EXPECT_EQ(refresh.path, "auth/token/");
    EXPECT_EQ(refresh.body->value("refresh_token").toString(), "Fallback0123456789abcdefghijkl");
    EXPECT_TRUE(refresh.usesGuestRefreshToken);
}

} // namespace
