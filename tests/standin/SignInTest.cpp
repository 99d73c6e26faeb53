/*
 * Checks both sign-in providers end to end, from the authorization request to the user that the
 * API reports for the converted token. The Google tests go through the shared step helpers, while
 * the Apple test builds its own request, because that answer comes as an HTML form and its token
 * is converted with a JSON body. Besides the successful paths, the tests change one value at a
 * time, such as the verifier, the redirect or the token, and expect status 400.
 */
#include "tests/standin/SignInSteps.h"
#include "tests/support/StandinFixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// GoogleTest builds a new object of this class for each test, so the tests do not share a
// StandinFixture member or depend on their order.
class SignInTest : public ::testing::Test {
protected:
    StandinFixture standin;
    // At 47 characters it meets the PKCE minimum of 43.
    const QByteArray verifier = "a-long-enough-code-verifier-for-pkce-0123456789";
};

TEST_F(SignInTest, GoogleCodeFlowWithPkceEndsInAnApiPairForThatPerson) {
    // ASSERT leaves the test at once, so no request is made when the start failed.
    ASSERT_TRUE(standin.started());
    const QString code = googleCode(standin, verifier, QStringLiteral("state-42"));
    ASSERT_FALSE(code.isEmpty());

    const auto token = googleToken(standin, code, verifier);
    ASSERT_EQ(token.status, 200) << token.body.toStdString();
    const QString accessToken = token.json()[QStringLiteral("access_token")].toString();
    // Asks the provider itself who the Google token belongs to, before the conversion. The API's
    // answer further down must name the same e-mail.
    const auto info = standin.get(QUrl(standin.google() + QStringLiteral("userinfo")),
                                  {{"Authorization", "Bearer " + accessToken.toUtf8()}});
    EXPECT_EQ(info.json()[QStringLiteral("email")], QStringLiteral("robin.tester@velmora.invalid"));
    EXPECT_EQ(info.json()[QStringLiteral("name")], QStringLiteral("Robin Tester"));

    const auto pair = convertGoogleToken(standin, accessToken);
    ASSERT_EQ(pair.status, 200);
    const QString apiToken = pair.json()[QStringLiteral("access_token")].toString();
    EXPECT_EQ(standin.apiGet(QStringLiteral("user/"), apiToken).json()[QStringLiteral("email")],
              QStringLiteral("robin.tester@velmora.invalid"));
    // The same person signing in again is the same user.
    EXPECT_EQ(standin.apiGet(QStringLiteral("user/"), signInWithGoogle(standin)).json()[QStringLiteral("id")],
              standin.apiGet(QStringLiteral("user/"), apiToken).json()[QStringLiteral("id")]);
}

TEST_F(SignInTest, GoogleRefusesWhatDoesNotMatchTheAuthorization) {
    ASSERT_TRUE(standin.started());
    // One way to spoil the token exchange. The fields not being tested keep their right values, so
    // a refusal points to the one that differs.
    struct Row {
        const char* name;
        QByteArray verifier;
        QString redirect;
        // When true, the code is first redeemed successfully and then presented again with the
        // same values.
        bool reuse;
    };
    // The wrong verifier is also 47 characters long, so its length gives no reason for a refusal;
    // it just does not hash to the challenge. The other redirect keeps host and port and differs
    // in its path alone.
    const std::vector<Row> rows = {
        {"wrong verifier", "another-verifier-of-sufficient-length-000000000", loopbackRedirect, false},
        {"other redirect", verifier, QStringLiteral("http://127.0.0.1:41234/elsewhere"), false},
        {"code used twice", verifier, loopbackRedirect, true},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh code, so one that an earlier row spent or had refused cannot cause
        // this row's result.
        const QString code = googleCode(standin, verifier);
        if (row.reuse) {
            // Proves that the code was good, which leaves its second use as the reason for the 400
            // below.
            ASSERT_EQ(googleToken(standin, code, verifier).status, 200);
        }
        const auto refused = googleToken(standin, code, row.verifier, row.redirect);
        // EXPECT lets the remaining rows run after a failure, and the row's name tells which one
        // failed.
        EXPECT_EQ(refused.status, 400) << row.name;
        EXPECT_TRUE(refused.json()[QStringLiteral("error")].isString()) << row.name;
    }
    EXPECT_EQ(convertGoogleToken(standin, QStringLiteral("ya29.made-up")).status, 400);

    // The provider never sends a code anywhere but back to this machine.
    QUrl away(standin.google() + QStringLiteral("authorize"));
    // The redirect is percent-encoded by hand because it sits inside a ready-made query. Passing
    // both values to one arg call fills the markers in a single pass, so a "%2F" within a value is
    // not taken for a marker.
    away.setQuery(
        QStringLiteral("response_type=code&client_id=%1&redirect_uri=%2&state=x")
            .arg(standin.setting(QStringLiteral("google/clientId")),
                 QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("https://example.com/cb")))));
    const auto refused = standin.get(away);
    EXPECT_EQ(refused.status, 400);
    // The refusal must stay with the caller: even an error sent by redirect would reach the
    // foreign address.
    EXPECT_TRUE(refused.header("Location").isEmpty());
}

// Reads the hidden fields of the auto-submitting answer form.
QMap<QString, QString> formFields(const QByteArray& html, QString* action) {
    // The ampersand entity has to come last. "&amp;lt;" then ends as the text "&lt;", whereas
    // replacing it first would turn it into "<".
    auto unescape = [](QString s) {
        return s.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    };
    *action = unescape(
        QRegularExpression(QStringLiteral("action=\"([^\"]*)\"")).match(QString::fromUtf8(html)).captured(1));
    QMap<QString, QString> fields;
    // Matches a name directly followed by its value, with one space between them, so a field
    // written in another order is skipped. If a name occurs twice, the later value wins.
    auto it = QRegularExpression(QStringLiteral("name=\"(\\w+)\" value=\"([^\"]*)\""))
                  .globalMatch(QString::fromUtf8(html));
    while (it.hasNext()) {
        const auto m = it.next();
        fields.insert(m.captured(1), unescape(m.captured(2)));
    }
    return fields;
}

TEST_F(SignInTest, AppleAnswerIsPostedToTheRedirectAndConvertsToAnApiPair) {
    ASSERT_TRUE(standin.started());
    const QString redirect = standin.setting(QStringLiteral("apple/redirectUrl"));
    QUrl authorize(standin.setting(QStringLiteral("apple/authorizeUrl")));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("client_id"), standin.setting(QStringLiteral("apple/clientId")));
    q.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code id_token"));
    // With form_post the code and token come as form fields in the page body, which is why this
    // test parses HTML and reads no Location header.
    q.addQueryItem(QStringLiteral("response_mode"), QStringLiteral("form_post"));
    q.addQueryItem(QStringLiteral("scope"), QStringLiteral("name email"));
    q.addQueryItem(QStringLiteral("state"), QStringLiteral("apple-state"));
    authorize.setQuery(q);

    QString action;
    // This must be the first authorization in the test, because the user field is expected here
    // and must be missing from the repeat below.
    const auto first = formFields(standin.get(authorize).body, &action);
    EXPECT_EQ(action, redirect);
    EXPECT_EQ(first.value(QStringLiteral("state")), QStringLiteral("apple-state"));
    EXPECT_FALSE(first.value(QStringLiteral("code")).isEmpty());
    // The field holds JSON as text, so it parses only after formFields has turned the escaped
    // quotes back.
    const QJsonObject user = QJsonDocument::fromJson(first.value(QStringLiteral("user")).toUtf8()).object();
    EXPECT_EQ(user[QStringLiteral("name")][QStringLiteral("firstName")], QStringLiteral("Alex"));
    EXPECT_FALSE(user[QStringLiteral("email")].toString().isEmpty());
    EXPECT_FALSE(formFields(standin.get(authorize).body, &action).contains(QStringLiteral("user")))
        << "name and e-mail come with the first authorization only";

    // Posts the same kind of conversion as convertGoogleToken, but as a JSON body and with the
    // Apple backend. Nothing from the user field is sent along.
    auto convert = [&](const QString& identityToken) {
        const QJsonObject body{
            {QStringLiteral("backend"), QStringLiteral("apple-id-macos")},
            {QStringLiteral("token"), identityToken},
            {QStringLiteral("client_id"), standin.setting(QStringLiteral("api/clientId.2"))},
            {QStringLiteral("client_secret"), standin.setting(QStringLiteral("api/clientSecret.2"))},
            {QStringLiteral("grant_type"), QStringLiteral("convert_token")}};
        return standin.post(QUrl(standin.api() + QStringLiteral("auth/convert-token")),
                            QJsonDocument(body).toJson(), {{"Content-Type", "application/json"}});
    };
    const QString identityToken = first.value(QStringLiteral("id_token"));
    const auto pair = convert(identityToken);
    ASSERT_EQ(pair.status, 200) << pair.body.toStdString();
    EXPECT_EQ(standin.apiGet(QStringLiteral("user/"), pair.json()[QStringLiteral("access_token")].toString())
                  .json()[QStringLiteral("email")],
              user[QStringLiteral("email")]);
    // Swaps one character and keeps the length: an "A" becomes "B", anything else becomes "A", so
    // the text is sure to differ. The last character is left alone because in unpadded base64url
    // it may hold unused bits, and changing those might decode to the same bytes.
    QString forged = identityToken;
    forged[forged.size() - 2] =
        forged[forged.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_EQ(convert(forged).status, 400);

    // Adding an item appends it, so the old redirect has to go first or the query would carry two.
    // The URL holds its own copy of the query and must be given the changed one.
    q.removeAllQueryItems(QStringLiteral("redirect_uri"));
    q.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("https://example.com/cb"));
    authorize.setQuery(q);
    EXPECT_EQ(standin.get(authorize).status, 400);
}

} // namespace
