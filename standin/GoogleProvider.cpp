/*
 * Plays an authorization-code sign-in that approves at once. authorize() stores a pending code
 * with everything the exchange must check and redirects back with it; token() trades the code for
 * an access token; userInfo() answers with the identity stored under that token. The two maps,
 * codes and access tokens, are the only state the steps share, and reset() clears both. The
 * identity is settled in authorize() from the login hint and carried along unchanged.
 */
#include "standin/GoogleProvider.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace velmora::standin {

namespace {
// The JSON error form for token() and userInfo(); authorize() reports in plain text or through the
// redirect instead.
HttpResponse oauthError(int status, const QString& error, const QString& description) {
    return HttpResponse::json(status,
                              QJsonDocument(QJsonObject{{QStringLiteral("error"), error},
                                                        {QStringLiteral("error_description"), description}})
                                  .toJson(QJsonDocument::Compact));
}

// A hint with "@" makes a separate account: it becomes the e-mail, and the first 21 hex digits of
// its SHA-256 become the subject. The same hint therefore gives the same subject each time, and
// another hint another account. The name stays the default one, and a hint without "@" changes
// nothing.
SignInIdentity identityFor(const QString& loginHint) {
    SignInIdentity id{QStringLiteral("104857600000000000001"), QStringLiteral("robin.tester@velmora.invalid"),
                      QStringLiteral("Robin"), QStringLiteral("Tester")};
    if (loginHint.contains(QLatin1Char('@'))) {
        id.email = loginHint;
        id.subject = QString::fromLatin1(
            QCryptographicHash::hash(loginHint.toUtf8(), QCryptographicHash::Sha256).toHex().left(21));
    }
    return id;
}
} // namespace

// A known endpoint with the wrong method falls through to the 404 as well.
HttpResponse GoogleProvider::handle(const QString& endpoint, const HttpRequest& request) {
    if (endpoint == QLatin1String("authorize") && request.method == "GET")
        return authorize(request);
    if (endpoint == QLatin1String("token") && request.method == "POST")
        return token(request);
    if (endpoint == QLatin1String("userinfo") && request.method == "GET")
        return userInfo(request);
    return HttpResponse::text(404, "not found");
}

HttpResponse GoogleProvider::authorize(const HttpRequest& request) {
    const QUrl redirect(request.parameter(QStringLiteral("redirect_uri")));
    // An unknown client is told directly, not through the redirect address it sent.
    if (request.parameter(QStringLiteral("client_id")) != config_.googleClientId)
        return HttpResponse::text(400, "invalid_client: unknown client_id");
    // An authorization code only ever goes back to this machine.
    if (!isLoopbackRedirect(redirect))
        return HttpResponse::text(400, "invalid_request: redirect_uri must be a loopback address");
    // Begins with the redirect address's own query, so its parameters survive.
    QUrlQuery back(redirect);
    const QString state = request.parameter(QStringLiteral("state"));
    // By now client and address have been accepted, so this error goes back through the redirect,
    // and the state is added to it just as to a success.
    if (request.parameter(QStringLiteral("response_type")) != QLatin1String("code")) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("unsupported_response_type"));
    } else {
        const QString method = request.parameter(QStringLiteral("code_challenge_method"));
        // The redirect address is kept as the text received, because token() compares text. A
        // missing challenge method means "plain", and the code lasts 600 seconds.
        PendingCode pending{request.parameter(QStringLiteral("redirect_uri")),
                            request.parameter(QStringLiteral("code_challenge")),
                            method.isEmpty() ? QStringLiteral("plain") : method,
                            request.parameter(QStringLiteral("scope")),
                            identityFor(request.parameter(QStringLiteral("login_hint"))),
                            QDateTime::currentDateTimeUtc().addSecs(600)};
        const QString code = QStringLiteral("4/") + randomToken(40);
        codes_.insert(code, pending);
        back.addQueryItem(QStringLiteral("code"), code);
        back.addQueryItem(QStringLiteral("scope"), pending.scope);
    }
    if (!state.isEmpty())
        back.addQueryItem(QStringLiteral("state"), state);
    QUrl target = redirect;
    target.setQuery(back);
    return HttpResponse::redirect(target.toEncoded());
}

// The order of checks matters: grant type and client come before the code is looked up, so a
// request with the wrong client does not use the code up. Once the code is found it is removed,
// and a failure in the expiry, redirect or verifier check means authorizing again.
HttpResponse GoogleProvider::token(const HttpRequest& request) {
    if (request.parameter(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
        return oauthError(400, QStringLiteral("unsupported_grant_type"),
                          QStringLiteral("only authorization_code"));
    QString clientId = request.parameter(QStringLiteral("client_id"));
    QString clientSecret = request.parameter(QStringLiteral("client_secret"));
    const QByteArray authorization = request.header("Authorization");
    // A Basic header replaces both form parameters. Its two halves are percent-decoded after the
    // split, so a colon encoded as %3A survives in either. Without a colon, value(1) gives an
    // empty secret instead of failing.
    if (authorization.startsWith("Basic ")) {
        const QList<QByteArray> pair = QByteArray::fromBase64(authorization.mid(6)).split(':');
        clientId = QUrl::fromPercentEncoding(pair.value(0));
        clientSecret = QUrl::fromPercentEncoding(pair.value(1));
    }
    // The secret may be left out, as an installed application can't keep one, but one that is sent
    // has to match.
    if (clientId != config_.googleClientId ||
        (!clientSecret.isEmpty() && clientSecret != config_.googleClientSecret))
        return oauthError(401, QStringLiteral("invalid_client"),
                          QStringLiteral("The OAuth client was not found."));
    const QString code = request.parameter(QStringLiteral("code"));
    // A code is good for one exchange only, whatever its outcome.
    const auto it = codes_.constFind(code);
    if (it == codes_.constEnd())
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
    // A copy, since removing the entry invalidates the iterator and the checks below still need
    // its data.
    const PendingCode pending = *it;
    codes_.remove(code);
    if (pending.expires < QDateTime::currentDateTimeUtc())
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Code expired."));
    if (request.parameter(QStringLiteral("redirect_uri")) != pending.redirectUri)
        return oauthError(400, QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
    // The verifier is required only when authorize() received a challenge. For S256 its SHA-256 in
    // unpadded base64url must equal the challenge; with another method the verifier itself must.
    if (!pending.challenge.isEmpty()) {
        const QByteArray verifier = request.parameter(QStringLiteral("code_verifier")).toUtf8();
        const QByteArray expected =
            pending.challengeMethod == QLatin1String("S256")
                ? QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                : verifier;
        // The test for an empty verifier turns away a missing one explicitly, whatever the method.
        if (verifier.isEmpty() || expected != pending.challenge.toUtf8())
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));
    }
    const QString accessToken = QStringLiteral("ya29.") + randomToken(60);
    // This entry is what userInfo() looks up later; it stays until reset().
    accessTokens_.insert(accessToken, pending.identity);
    return HttpResponse::json(
        200,
        QJsonDocument(QJsonObject{{QStringLiteral("access_token"), accessToken},
                                  {QStringLiteral("expires_in"), 3599},
                                  {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                  {QStringLiteral("scope"), pending.scope},
                                  {QStringLiteral("refresh_token"), QStringLiteral("1//") + randomToken(40)}})
            .toJson(QJsonDocument::Compact));
}

HttpResponse GoogleProvider::userInfo(const HttpRequest& request) const {
    const QByteArray authorization = request.header("Authorization");
    // A missing header, another scheme and an unknown token all end as no identity, and so in the
    // same 401.
    const auto identity = authorization.startsWith("Bearer ")
                              ? identityForAccessToken(QString::fromUtf8(authorization.mid(7)))
                              : std::nullopt;
    if (!identity)
        return oauthError(401, QStringLiteral("invalid_request"), QStringLiteral("Invalid Credentials"));
    return HttpResponse::json(200,
                              QJsonDocument(QJsonObject{{QStringLiteral("sub"), identity->subject},
                                                        {QStringLiteral("name"), identity->name()},
                                                        {QStringLiteral("given_name"), identity->givenName},
                                                        {QStringLiteral("family_name"), identity->familyName},
                                                        {QStringLiteral("email"), identity->email},
                                                        {QStringLiteral("email_verified"), true},
                                                        {QStringLiteral("locale"), QStringLiteral("en")}})
                                  .toJson(QJsonDocument::Compact));
}

// Returns a copy of the identity, so the caller's result stays valid after reset().
std::optional<SignInIdentity> GoogleProvider::identityForAccessToken(const QString& token) const {
    const auto it = accessTokens_.constFind(token);
    if (it == accessTokens_.constEnd())
        return std::nullopt;
    return *it;
}

// Codes not yet exchanged and access tokens already given out both stop working.
void GoogleProvider::reset() {
    codes_.clear();
    accessTokens_.clear();
}

} // namespace velmora::standin
