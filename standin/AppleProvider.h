#pragma once

#include "standin/HttpServer.h"
#include "standin/SignInIdentity.h"
#include "standin/StandinConfig.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace velmora::standin {

// A web authorization in the form of Sign in with Apple: authorize approves at once and posts the
// answer (code, identity token, state and, on a person's first authorization only, the user's name and
// e-mail) to the redirect address with an auto-submitting form.
class AppleProvider {
public:
    explicit AppleProvider(const StandinConfig& config);

    HttpResponse handle(const QString& endpoint, const HttpRequest& request);
    // The identity an identity token of ours vouches for (signature, audience and expiry checked).
    std::optional<SignInIdentity> identityForIdentityToken(const QString& token) const;
    void reset();

private:
    HttpResponse authorize(const HttpRequest& request);
    QString makeIdentityToken(const SignInIdentity& identity, const QString& nonce) const;

    const StandinConfig& config_;
    QByteArray signingKey_;
    QSet<QString> authorizedBefore_;
};

} // namespace velmora::standin
