/*
 * Plays the web side of a sign-in for one fixed person, with no login page in between. handle()
 * sends a GET of "authorize" to authorize(), which checks the client and the redirect address,
 * gathers the answer fields and returns them as a redirect or as a form that submits itself.
 * Identity tokens are signed by makeIdentityToken() and checked by identityForIdentityToken() with
 * the same per-instance key. The set of subjects seen before decides whether the "user" field goes
 * out, and reset() empties it.
 */
#include "standin/AppleProvider.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

namespace velmora::standin {

namespace {
// The token's segments are joined with dots and may travel in addresses, so they use the URL
// alphabet without "=" padding.
QByteArray base64Url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// toHtmlEscaped() leaves the single quote alone, so it is replaced here. This has to come second,
// or the "&" of "&#39;" would itself be escaped.
QString htmlEscape(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

const SignInIdentity appleIdentity{QStringLiteral("001234.5f6e7d8c9b0a1f2e3d4c5b6a7f8e9d0c.1234"),
                                   QStringLiteral("x7k2p9q4mb@privaterelay.velmora.invalid"),
                                   QStringLiteral("Alex"), QStringLiteral("Sample")};
} // namespace

// The key is new for each instance, so a token signed by another instance or an earlier run fails
// the signature check.
AppleProvider::AppleProvider(const StandinConfig& config)
    : config_(config), signingKey_(randomToken(48).toLatin1()) {}

HttpResponse AppleProvider::handle(const QString& endpoint, const HttpRequest& request) {
    if (endpoint == QLatin1String("authorize") && request.method == "GET")
        return authorize(request);
    if (endpoint == QLatin1String("callback"))
        return HttpResponse::text(200,
                                  "<!doctype html><title>Signed in</title><p>You can close this window.</p>",
                                  "text/html; charset=utf-8");
    return HttpResponse::text(404, "not found");
}

HttpResponse AppleProvider::authorize(const HttpRequest& request) {
    // Both the client and the redirect address are checked before anything is sent to that
    // address, so these errors are answered as plain text.
    if (request.parameter(QStringLiteral("client_id")) != config_.appleClientId)
        return HttpResponse::text(400, "invalid_client");
    const QString redirect = request.parameter(QStringLiteral("redirect_uri"));
    if (!isLoopbackRedirect(QUrl(redirect)))
        return HttpResponse::text(400, "invalid_request: redirect_uri must be a loopback address");
    const QString responseType = request.parameter(QStringLiteral("response_type"));
    // The parameter is a list separated by spaces: "code id_token" passes, while "id_token" alone
    // is refused.
    if (!responseType.split(QLatin1Char(' ')).contains(QStringLiteral("code")))
        return HttpResponse::text(400, "unsupported_response_type");

    QList<QPair<QString, QString>> fields;
    fields.append({QStringLiteral("code"), QStringLiteral("c") + randomToken(63).toLower()});
    if (responseType.contains(QLatin1String("id_token")))
        fields.append({QStringLiteral("id_token"),
                       makeIdentityToken(appleIdentity, request.parameter(QStringLiteral("nonce")))});
    const QString state = request.parameter(QStringLiteral("state"));
    if (!state.isEmpty())
        fields.append({QStringLiteral("state"), state});
    // Like the real service, the name and e-mail come only with a person's first authorization.
    const QString scope = request.parameter(QStringLiteral("scope"));
    // A first authorization without a scope sends no user data but still marks the person below,
    // so a later one that asks for "name email" gets none either, until reset().
    if (!scope.isEmpty() && !authorizedBefore_.contains(appleIdentity.subject)) {
        QJsonObject user;
        if (scope.contains(QLatin1String("name")))
            user.insert(QStringLiteral("name"),
                        QJsonObject{{QStringLiteral("firstName"), appleIdentity.givenName},
                                    {QStringLiteral("lastName"), appleIdentity.familyName}});
        if (scope.contains(QLatin1String("email")))
            user.insert(QStringLiteral("email"), appleIdentity.email);
        // A scope that names neither "name" nor "email" still sends the field, as an empty object.
        fields.append(
            {QStringLiteral("user"), QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact))});
    }
    authorizedBefore_.insert(appleIdentity.subject);

    if (request.parameter(QStringLiteral("response_mode")) == QLatin1String("query")) {
        QUrl target(redirect);
        // Starting from the target's own query keeps parameters the redirect address already had.
        QUrlQuery query(target);
        // Values are encoded first because addQueryItem() would leave a "+" as it is, and a form
        // decoder would read that as a space.
        for (const auto& [name, value] : fields)
            query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        target.setQuery(query);
        return HttpResponse::redirect(target.toEncoded());
    }
    QString html = QStringLiteral("<!doctype html><html><head><title>Sign in</title></head><body>"
                                  "<form id=\"answer\" method=\"post\" action=\"%1\">")
                       .arg(htmlEscape(redirect));
    // Both places are filled by one arg() call, so a "%1" or "%2" inside a value is not
    // substituted again. The names are the fixed ones from above and need no escaping.
    for (const auto& [name, value] : fields)
        html +=
            QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(name, htmlEscape(value));
    html +=
        QStringLiteral("</form><script>document.getElementById('answer').submit();</script></body></html>");
    return HttpResponse::text(200, html.toUtf8(), "text/html; charset=utf-8");
}

QString AppleProvider::makeIdentityToken(const SignInIdentity& identity, const QString& nonce) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject payload{{QStringLiteral("iss"), config_.appleBase().chopped(1)},
                        {QStringLiteral("aud"), config_.appleClientId},
                        {QStringLiteral("iat"), now},
                        {QStringLiteral("exp"), now + 600},
                        {QStringLiteral("sub"), identity.subject},
                        {QStringLiteral("email"), identity.email},
                        {QStringLiteral("email_verified"), true}};
    // The nonce is returned inside the signed payload, which ties the token to the request that
    // carried it; without one the claim is left out.
    if (!nonce.isEmpty())
        payload.insert(QStringLiteral("nonce"), nonce);
    // The signature covers the encoded text, not the JSON, so the check can hash the received
    // segments without having to write the JSON again in the same order.
    const QByteArray signingInput =
        base64Url(QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                            {QStringLiteral("kid"), QStringLiteral("standin")}})
                      .toJson(QJsonDocument::Compact)) +
        '.' + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, signingKey_, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

std::optional<SignInIdentity> AppleProvider::identityForIdentityToken(const QString& token) const {
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // The indexing below needs exactly three segments: header, payload and signature.
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray expected = base64Url(
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], signingKey_, QCryptographicHash::Sha256));
    // The payload is parsed only after its signature matched.
    if (expected != parts[2])
        return std::nullopt;
    const QJsonObject payload =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    // The last second still counts: a token issued at 1000 expires at 1600, is accepted at 1600
    // and refused at 1601.
    if (payload.value(QStringLiteral("aud")).toString() != config_.appleClientId ||
        payload.value(QStringLiteral("exp")).toInteger() < QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    // The token carries no name, so given and family name come from the fixed identity.
    SignInIdentity identity = appleIdentity;
    identity.subject = payload.value(QStringLiteral("sub")).toString();
    identity.email = payload.value(QStringLiteral("email")).toString();
    return identity;
}

// The signing key stays, so identity tokens issued before a reset still verify until they expire.
void AppleProvider::reset() {
    authorizedBefore_.clear();
}

} // namespace velmora::standin
