#include "app/account/LoginService.h"
#include "app/core/rest/Locker.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/standin/SignInSteps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velmora;
using namespace velmora::test;
using platform::AppleIDAuthorization;

namespace {

// Keeps each result together with its toggleUI flag in order of arrival, so a test can wait for
// the first outcome and then check both what it was and whether a sheet was to be taken down.
struct RecordingDelegate : LoginDelegateProtocol {
    void signIn(const Result<bool>& result, bool toggleUI) override {
        outcomes.push_back({result, toggleUI});
    }
    std::vector<std::pair<Result<bool>, bool>> outcomes;
};

class LoginServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        useStandin(standin);
        UserSessionManager::shared();
        service.setLoginDelegate(&delegate);
        host.show();
    }

    StandinFixture standin;
    PanelHost host;
    LoginService service{std::make_shared<Networker>()};
    RecordingDelegate delegate;
};

TEST_F(LoginServiceTest, WebAuthorizationEndsWithTheApiPairAndTheIdentityInTheKeychain) {
    service.appleSignIn();
    // The outcome comes only after the whole web authorization and the exchange, so this wait has
    // a far longer limit than the default the other waits use.
    ASSERT_TRUE(waitFor([&] { return !delegate.outcomes.empty(); }, 90000));
    ASSERT_TRUE(delegate.outcomes[0].first) << delegate.outcomes[0].first.error().text.toStdString();
    EXPECT_FALSE(delegate.outcomes[0].second) << "no progress sheet to take down for Apple";
    EXPECT_TRUE(UserSessionManager::shared().realUser());

    Locker& locker = Locker::shared();
    EXPECT_EQ(locker.get("loginTypeKey").value_or(""), "APPLE");
    EXPECT_EQ(locker.get("fullNameApple").value_or(""), "Alex Sample");
    EXPECT_EQ(locker.get("emailApple").value_or(""), "x7k2p9q4mb@privaterelay.velmora.invalid");
    const QString identityToken = locker.get("identityTokenApple").value_or("");
    // A signed JWT in compact form is three parts joined by dots, hence two dots.
    EXPECT_EQ(identityToken.count('.'), 2);

    const QJsonArray exchanges = standin.requestsTo("/v2/auth/convert-token");
    ASSERT_EQ(exchanges.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(exchanges[0].toObject().value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.value("backend").toString(), "apple-id-macos");
    EXPECT_EQ(body.value("token").toString(), identityToken);
    EXPECT_EQ(body.value("grant_type").toString(), "convert_token");
    // Apple's exchange carries its fields in a JSON body and leaves the query empty. The Google
    // exchange checked in SignInPanelTest is the other way round: everything in the query and no
    // body.
    EXPECT_TRUE(exchanges[0].toObject().value("query").toString().isEmpty());
    EXPECT_EQ(header(exchanges[0], "Content-Type"), "application/json");
    EXPECT_TRUE(header(exchanges[0], "Velmora-DeviceCamera").isEmpty());
    // The answer was taken by the application; nothing was sent on to the redirect address.
    EXPECT_TRUE(standin.requestsTo("/apple/callback").isEmpty());
}

// The completion handler is called directly, so no web step runs and each row controls exactly
// which parts of the credential are present.
TEST_F(LoginServiceTest, CredentialsWithoutATokenFailAndNamesAreJoinedFromTheirParts) {
    using Name = AppleIDAuthorization::NameComponents;
    struct Row {
        const char* name;
        std::optional<QByteArray> token;
        std::optional<Name> fullName;
        std::optional<QString> storedName; // nothing: no item written
        QString failure;                   // empty: the exchange is started
    };
    const std::vector<Row> rows = {
        {"no identity token", std::nullopt, Name{"Alex", "Sample"}, std::nullopt,
         "Unable to fetch identity token"},
        {"token not UTF-8", QByteArray("\xff\xfe\x80", 3), Name{"Alex", {}}, std::nullopt,
         "Unable to serialize token string from data"},
        {"given name only", QByteArray("made.up.token"), Name{"Alex", {}}, QString("Alex"), {}},
        {"neither part", QByteArray("made.up.token"), Name{}, QString(""), {}},
        {"no name", QByteArray("made.up.token"), std::nullopt, std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The keychain item outlives a row. Without this removal the last row, which expects no
        // item, would find the empty name stored by the row before it.
        Locker::shared().remove("fullNameApple");
        delegate.outcomes.clear();
        AppleIDAuthorization::Credential credential;
        credential.identityToken = row.token;
        credential.fullName = row.fullName;
        service.appleAuthorizationDidComplete(credential);
        if (!row.failure.isEmpty()) {
            // There is no wait here: a credential without a usable token has to be reported before
            // the handler returns.
            ASSERT_EQ(delegate.outcomes.size(), 1u);
            EXPECT_EQ(delegate.outcomes[0].first.error().text, row.failure);
            EXPECT_FALSE(delegate.outcomes[0].second);
        } else {
            // The stand-in refuses the made-up token; the panel still hears of it.
            ASSERT_TRUE(waitFor([&] { return !delegate.outcomes.empty(); }));
            EXPECT_FALSE(delegate.outcomes[0].first);
        }
        // The optionals are compared whole, which keeps a missing item apart from an empty one: a
        // name with neither part stores "", while no name at all stores nothing.
        EXPECT_EQ(Locker::shared().get("fullNameApple"), row.storedName);
    }
    EXPECT_EQ(LoginService::appleErrorText(1001), "Canceled");
    EXPECT_EQ(LoginService::appleErrorText(1005), "Default");
}

} // namespace

namespace {

TEST_F(LoginServiceTest, RegisterNotificationNeedsATokenAndALoginType) {
    auto& center = platform::NotificationCenter::defaultCenter();
    const QVariant apple = QVariant::fromValue(VLLoginType::apple);
    center.post("registerTokenOnServer", {}, {{"token", "made.up.token"}});
    center.post("registerTokenOnServer", {}, {{"loginType", apple}});
    // A QVariant holding 42 can be converted to the text "42", so this post is ignored only if the
    // stored type itself is checked. The next one likewise gives the login type as text instead of
    // the enum value.
    center.post("registerTokenOnServer", {}, {{"token", 42}, {"loginType", apple}});
    center.post("registerTokenOnServer", {}, {{"token", "made.up.token"}, {"loginType", "apple"}});
    EXPECT_TRUE(delegate.outcomes.empty());
    center.post("registerTokenOnServer", {}, {{"token", "made.up.token"}, {"loginType", apple}});
    ASSERT_TRUE(waitFor([&] { return !delegate.outcomes.empty(); }));
    // One exchange in all shows that the four incomplete posts sent nothing, which the check for
    // outcomes above could miss if an answer were still on its way.
    EXPECT_EQ(standin.requestsTo("/v2/auth/convert-token").size(), 1);
}

} // namespace

namespace {

// The answer of an exchange goes by the sign-in that asked for it, whatever the keychain holds by then.
TEST_F(LoginServiceTest, ExchangeAnswerFollowsItsOwnLoginTypeNotTheKeychain) {
    // PKCE asks for a verifier of 43 to 128 characters; this one has 48. The same verifier goes to
    // both steps, because the token request must match the challenge made for the code.
    const QByteArray verifier = "verifier-0123456789-0123456789-0123456789-abcdef";
    const auto google = googleToken(standin, googleCode(standin, verifier), verifier);
    ASSERT_EQ(google.status, 200);
    // The keychain deliberately names the other provider. Had the service gone by it, the flag
    // below would be false, as it is for an Apple sign-in.
    Locker::shared().set("loginTypeKey", "APPLE");
    service.registerTokenOnServer(google.json()["access_token"].toString(), VLLoginType::google);
    ASSERT_TRUE(waitFor([&] { return !delegate.outcomes.empty(); }));
    EXPECT_TRUE(delegate.outcomes[0].first);
    EXPECT_TRUE(delegate.outcomes[0].second) << "a Google sign-in takes its sheet down";
    EXPECT_TRUE(UserSessionManager::shared().realUser());
}

} // namespace

namespace {

// Only an answer at the redirect address, to the request this sheet made, counts as a credential.
TEST(AppleAnswerTest, TakesOnlyItsOwnAnswerAtTheRedirectAddress) {
    const QUrl redirect("http://127.0.0.1:4000/apple/callback");
    struct Row {
        const char* name;
        QString url;
        bool isAnswer;
        std::optional<int> errorCode; // nothing: a credential
    };
    const std::vector<Row> rows = {
        {"another address", "http://127.0.0.1:4000/apple/authorize?state=s1&id_token=a.b.c", false, {}},
        {"another port", "http://127.0.0.1:4001/apple/callback?state=s1&id_token=a.b.c", false, {}},
        {"its own answer", "http://127.0.0.1:4000/apple/callback?state=s1&code=c1&id_token=a.b.c", true, {}},
        {"another request's answer",
         "http://127.0.0.1:4000/apple/callback?state=s2&id_token=a.b.c",
         false,
         {}},
        {"an error of another request",
         "http://127.0.0.1:4000/apple/callback?state=s2&error=invalid_request",
         false,
         {}},
        {"an error without state",
         "http://127.0.0.1:4000/apple/callback?error=user_cancelled_authorize",
         false,
         {}},
        {"no credential", "http://127.0.0.1:4000/apple/callback?state=s1", true,
         AppleIDAuthorization::invalidResponse},
        {"the person cancelled",
         "http://127.0.0.1:4000/apple/callback?state=s1&error=user_cancelled_authorize", true,
         AppleIDAuthorization::canceled},
        {"the provider failed", "http://127.0.0.1:4000/apple/callback?state=s1&error=invalid_request", true,
         AppleIDAuthorization::failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The outer optional says whether the address is an answer at all; inside it either the
        // credential or the error is set. The address, port included, and the state are what
        // decide the first question: with state s1 a cancel gives an error, while the same cancel
        // without a state is passed over.
        const auto answer = AppleIDAuthorization::answerFrom(QUrl(row.url), redirect, "s1");
        ASSERT_EQ(answer.has_value(), row.isAnswer);
        if (!answer)
            continue;
        if (row.errorCode) {
            ASSERT_TRUE(answer->second);
            EXPECT_EQ(answer->second->code, *row.errorCode);
            EXPECT_FALSE(answer->first);
        } else {
            ASSERT_TRUE(answer->first);
            EXPECT_EQ(answer->first->identityToken.value_or(""), "a.b.c");
            EXPECT_FALSE(answer->first->fullName) << "no name without the user field";
        }
    }
}

} // namespace
