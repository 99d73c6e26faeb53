/*
 * Plays the client's side of a Google sign-in over HTTP against a StandinFixture, so that tests
 * can run it whole or stop at one step. Data flows one way: a verifier gives an authorization
 * code, the code and the same verifier give a Google access token, and that token is converted to
 * an API pair. The helpers keep no state between calls, so the caller carries the verifier, code
 * and redirect from step to step and has to keep them matching.
 */
#pragma once

#include "tests/support/StandinFixture.h"

#include <QCryptographicHash>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace velmora::test {

// The authorization request and the token exchange both use this value unless a test overrides the
// second. The code is read from the redirect's header, so these helpers need no listener on that
// port.
inline const QString loopbackRedirect = QStringLiteral("http://127.0.0.1:41234/callback");

// Makes the PKCE challenge: the 32-byte digest is 44 base64 characters with one padding sign, so
// 43 are left once it is dropped. The URL alphabet avoids plus and slash, which would need care in
// a query.
inline QByteArray s256(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Runs the browser's part of the Google code flow: gives the code from the redirect.
inline QString googleCode(const StandinFixture& standin, const QByteArray& verifier,
                          const QString& state = QStringLiteral("st8")) {
    QUrl url(standin.google() + QStringLiteral("authorize"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("client_id"), standin.setting(QStringLiteral("google/clientId")));
    q.addQueryItem(QStringLiteral("redirect_uri"), loopbackRedirect);
    q.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    q.addQueryItem(QStringLiteral("state"), state);
    // The authorization sees just the hash; the plain verifier first travels with the token
    // request.
    q.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(s256(verifier)));
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(q);
    const auto reply = standin.get(url);
    // This has to be EXPECT, since ASSERT cannot be used in a function that returns a value. After
    // a failure the code below still runs and gives an empty string when no code is found.
    EXPECT_EQ(reply.status, 302);
    return QUrlQuery(QUrl(QString::fromUtf8(reply.header("Location"))))
        .queryItemValue(QStringLiteral("code"));
}

// Gives the whole reply back without checking it, so that tests can use it for refusals as well as
// for successes.
inline StandinFixture::Reply googleToken(const StandinFixture& standin, const QString& code,
                                         const QByteArray& verifier,
                                         const QString& redirect = loopbackRedirect) {
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    form.addQueryItem(QStringLiteral("client_id"), standin.setting(QStringLiteral("google/clientId")));
    form.addQueryItem(QStringLiteral("client_secret"),
                      standin.setting(QStringLiteral("google/clientSecret")));
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
    return standin.post(QUrl(standin.google() + QStringLiteral("token")),
                        form.toString(QUrl::FullyEncoded).toUtf8(),
                        {{"Content-Type", "application/x-www-form-urlencoded"}});
}

// The application's exchange of a Google access token for an API pair (query form).
inline StandinFixture::Reply convertGoogleToken(const StandinFixture& standin, const QString& token) {
    QUrl url(standin.api() + QStringLiteral("auth/convert-token"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("client_id"), standin.setting(QStringLiteral("api/clientId.2")));
    q.addQueryItem(QStringLiteral("client_secret"), standin.setting(QStringLiteral("api/clientSecret.2")));
    q.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("convert_token"));
    q.addQueryItem(QStringLiteral("backend"), QStringLiteral("google-oauth2"));
    q.addQueryItem(QStringLiteral("token"), token);
    url.setQuery(q);
    // The parameters are all in the query, so the body stays empty although the content type says
    // JSON.
    return standin.request("POST", url, {},
                           {{"Content-Type", "application/json"}, {"Velmora-DeviceCamera", "true"}});
}

// A signed-in user's API access token, the whole way through the Google provider.
inline QString signInWithGoogle(const StandinFixture& standin) {
    // At 48 characters this is within the 43 to 128 that PKCE allows.
    const QByteArray verifier = "verifier-0123456789-0123456789-0123456789-abcdef";
    // The inner call runs first and binds the code to this verifier, so both calls must be given
    // the same one.
    const auto token = googleToken(standin, googleCode(standin, verifier), verifier);
    const auto pair = convertGoogleToken(standin, token.json()[QStringLiteral("access_token")].toString());
    EXPECT_EQ(pair.status, 200) << pair.body.toStdString();
    return pair.json()[QStringLiteral("access_token")].toString();
}

} // namespace velmora::test
