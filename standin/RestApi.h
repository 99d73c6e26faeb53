#pragma once

#include "standin/AppleProvider.h"
#include "standin/Catalogue.h"
#include "standin/GoogleProvider.h"
#include "standin/HttpServer.h"
#include "standin/StandinConfig.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <functional>
#include <optional>

namespace velmora::standin {

// The maker's REST API under /v2/: tokens, the user, the app configuration and the catalogue.
// Requests carry "XAuthorization: Bearer <token>"; the guest pairs and the pairs issued here pass.
class RestApi {
public:
    RestApi(const StandinConfig& config, const Catalogue& catalogue, const GoogleProvider& google,
            const AppleProvider& apple);

    // `path` is the path below /v2/, exactly as sent.
    HttpResponse handle(const QString& path, const HttpRequest& request);

    // Every access token issued so far stops working; refresh tokens keep working.
    void expireIssuedTokens();
    void setAccessTokenLifetime(int seconds) { lifetime_ = seconds; }
    void setMacVersion(const QString& version) { macVersion_ = version; }
    // Each issued refresh token then works once, as on servers that rotate them.
    void setRotateRefreshTokens(bool rotate) { rotateRefreshTokens_ = rotate; }
    void reset();

    // What a signed-in session needs to outlive a restart: the users, their sign-in identities, the
    // issued tokens (with their expiry), likes and store fetches. Not the settings of the control API.
    QJsonObject state() const;
    // Takes a state() of an earlier run; false (and nothing changed) when it does not hold together.
    bool restore(const QJsonObject& state, QString* why);
    // Called after every change of state().
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    static constexpr qint64 guestUserId = 1;

private:
    struct User {
        qint64 id = 0;
        QString email;
        QString username;
        QString walletAddress; // empty: none
        QString dateJoined;
    };
    struct Grant {
        qint64 userId;
        QDateTime expires;
    };

    std::optional<qint64> authenticate(const HttpRequest& request, HttpResponse* refusal) const;
    bool clientKnown(const QString& id, const QString& secret) const;
    QJsonObject issuePair(qint64 userId);
    QJsonObject userJson(const User& user) const;

    HttpResponse refresh(const HttpRequest& request);
    HttpResponse convert(const HttpRequest& request);
    HttpResponse editUser(qint64 userId, const HttpRequest& request);
    HttpResponse store(qint64 userId, const HttpRequest& request);
    HttpResponse closet(qint64 userId, const HttpRequest& request) const;
    HttpResponse like(qint64 userId, int productId, bool liked);
    void changed() const;

    const StandinConfig& config_;
    const Catalogue& catalogue_;
    const GoogleProvider& google_;
    const AppleProvider& apple_;
    int lifetime_ = 36000;
    bool rotateRefreshTokens_ = false;
    QString macVersion_ = QStringLiteral("1.0.0");
    QMap<qint64, User> users_;
    QHash<QString, qint64> identities_; // "backend:subject" -> user
    QHash<QString, Grant> accessTokens_;
    QHash<QString, qint64> refreshTokens_;
    QHash<qint64, QList<int>> closets_; // newest like first
    QSet<qint64> fetchedStore_;
    qint64 nextUserId_ = 1001;
    std::function<void()> onChange_;
};

} // namespace velmora::standin
