#pragma once

#include "standin/HttpServer.h"
#include "standin/SignInIdentity.h"
#include "standin/StandinConfig.h"

#include <QDateTime>
#include <QHash>
#include <optional>

namespace velmora::standin {

// An OAuth 2 authorization-code provider with PKCE, in the form of Google's endpoints: authorize
// approves at once and sends the browser back to the caller's loopback address; token trades the
// code (checked against the PKCE verifier) for an access token; userinfo tells who it belongs to.
class GoogleProvider {
public:
    explicit GoogleProvider(const StandinConfig& config) : config_(config) {}

    // `endpoint` is the path below /google/.
    HttpResponse handle(const QString& endpoint, const HttpRequest& request);
    std::optional<SignInIdentity> identityForAccessToken(const QString& token) const;
    void reset();

private:
    struct PendingCode {
        QString redirectUri;
        QString challenge;
        QString challengeMethod;
        QString scope;
        SignInIdentity identity;
        QDateTime expires;
    };
    HttpResponse authorize(const HttpRequest& request);
    HttpResponse token(const HttpRequest& request);
    HttpResponse userInfo(const HttpRequest& request) const;

    const StandinConfig& config_;
    QHash<QString, PendingCode> codes_;
    QHash<QString, SignInIdentity> accessTokens_;
};

} // namespace velmora::standin
