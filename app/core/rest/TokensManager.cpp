/*
 * Builds the token requests, sends refreshes and hands the new pair to UserSessionManager. Both
 * refresh forms go through join(), which opens a flight or adds a waiter to the running one; only
 * the caller that opened it sends a request. An answer passes through parseTokenAnswer() and
 * keep() to finish(), which tells the waiters, while a failed request goes to finish() directly.
 * The flight carries the session's epoch from its start, so a pair for an ended session is not
 * stored. flight_ has no lock, which is why refreshes belong on the main thread.
 */
#include "app/core/rest/TokensManager.h"

#include "app/core/logging/SecretRedactor.h"
#include "app/core/rest/DefaultsReaders.h"
#include "app/core/rest/JsonFields.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

namespace velmora {

using platform::AppConfig;
namespace config = platform::config;

namespace {
QString clientId() {
    return AppConfig::shared().required(config::apiClientId(apiEnvironment()));
}
QString clientSecret() {
    QString secret = AppConfig::shared().required(config::apiClientSecret(apiEnvironment()));
    // The redactor learns the secret before the value goes into a request that might be logged.
    SecretRedactor::remember(secret);
    return secret;
}
// The general fallback token wins; the environment's guest token is read only when that one is
// empty.
QString fallbackRefreshToken() {
    QString token = AppConfig::shared().string(config::apiFallbackRefreshToken);
    if (token.isEmpty())
        token = AppConfig::shared().string(config::apiGuestRefreshToken(apiEnvironment()));
    SecretRedactor::remember(token);
    return token;
}
} // namespace

TokenRequest refreshTokenRequest() {
    QVariantMap body{{QStringLiteral("client_id"), clientId()},
                     {QStringLiteral("client_secret"), clientSecret()},
                     {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    // An empty token means the session has none stored, and the request then goes out with the
    // configured fallback instead.
    QString token = UserSessionManager::shared().refreshToken();
    if (token.isEmpty())
        token = fallbackRefreshToken();
    body.insert(QStringLiteral("refresh_token"), token);
    // The server hands out a new refresh token at every refresh, so the token's text cannot tell a guest
    // from a signed-in user after the first one; the session's login type can.
    const bool guest = UserSessionManager::shared().loginType() == VLLoginType::none;
    return TokenRequest{QStringLiteral("auth/token/"), std::nullopt, body, guest};
}

// Apple sign-ins send their parameters as a JSON body; any other login type, none included, takes
// the Google form with the same kind of parameters in the query and no body.
TokenRequest convertTokenRequest(const QString& token, VLLoginType loginType) {
    if (loginType == VLLoginType::apple) {
        QVariantMap body{{QStringLiteral("backend"), QStringLiteral("apple-id-macos")},
                         {QStringLiteral("token"), token},
                         {QStringLiteral("client_id"), clientId()},
                         {QStringLiteral("client_secret"), clientSecret()},
                         {QStringLiteral("grant_type"), QStringLiteral("convert_token")}};
        return TokenRequest{QStringLiteral("auth/convert-token"), std::nullopt, body};
    }
    QList<QueryItem> items{{QStringLiteral("client_id"), clientId()},
                           {QStringLiteral("client_secret"), clientSecret()},
                           {QStringLiteral("grant_type"), QStringLiteral("convert_token")},
                           {QStringLiteral("backend"), QStringLiteral("google-oauth2")},
                           {QStringLiteral("token"), token}};
    return TokenRequest{QStringLiteral("auth/convert-token"), items, std::nullopt};
}

HeaderSet tokenRequestHeaders(bool withDeviceCamera) {
    HeaderSet headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    if (withDeviceCamera)
        headers.insert(QStringLiteral("Velmora-DeviceCamera"), QStringLiteral("true"));
    return headers;
}

TokensManager& TokensManager::shared() {
    // Built on first use and never deleted, so the pointer the observer captures stays valid until
    // the process ends. The observer is added inside the initializer and therefore only once.
    static TokensManager* manager = [] {
        auto* m = new TokensManager(std::make_unique<Networker>());
        platform::NotificationCenter::defaultCenter().addObserver(
            contract::notification::refreshToken, nullptr,
            [m](const platform::Notification&) { m->updateRefreshToken(); });
        return m;
    }();
    return *manager;
}

TokensManager::TokensManager(std::unique_ptr<NetworkerProtocol> networker)
    : networker_(std::move(networker)) {}

// Checks the members in a fixed order and stops at the first bad one, so an answer lacking both
// "scope" and "refresh_token" is reported as "Failed to deserialize [scope]." Nothing is thrown
// for bad input; each failure comes back as a result.
Result<TokenConvertModel> TokensManager::parseTokenAnswer(const QByteArray& body) {
    using json::Json;
    // The last argument turns exceptions off: malformed text gives a discarded value, which must
    // be tested before anything else is asked of it.
    const Json o = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (o.is_discarded())
        return Result<TokenConvertModel>::failure(
            CustomError::custom(QStringLiteral("The data is not valid JSON.")));
    if (!o.is_object())
        return Result<TokenConvertModel>::failure(
            CustomError::custom(QStringLiteral("Failed to deserialize data.")));
    auto fail = [](const char* key) {
        return Result<TokenConvertModel>::failure(
            CustomError::custom(QStringLiteral("Failed to deserialize [%1].").arg(QLatin1String(key))));
    };
    // Gives nothing both for a missing member and for one that is no string; an empty string
    // passes as present.
    auto text = [&o](const char* key) -> std::optional<QString> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    TokenConvertModel m;
    const auto access = text("access_token");
    if (!access)
        return fail("access_token");
    m.accessToken = *access;
    // Read exactly when written as an integer; a whole number with a fraction part ("3600.0") still counts.
    const auto expires = o.find("expires_in");
    if (expires == o.end())
        return fail("expires_in");
    // The parser keeps non-negative integers as unsigned, so their range is checked before the
    // conversion: 9223372036854775808 is one above the qint64 maximum and ends in the failure
    // below instead of turning negative. A fraction such as 3600.5 fails too, since cutting it to
    // 3600 changes the value.
    if (expires->is_number_integer() &&
        !(expires->is_number_unsigned() && expires->get<quint64>() > quint64(INT64_MAX)))
        m.expiresIn = expires->get<qint64>();
    else if (expires->is_number_float() && expires->get<double>() == double(qint64(expires->get<double>())))
        m.expiresIn = qint64(expires->get<double>());
    else
        return fail("expires_in");
    const auto type = text("token_type");
    if (!type)
        return fail("token_type");
    m.tokenType = *type;
    const auto scope = text("scope");
    if (!scope)
        return fail("scope");
    m.scope = *scope;
    const auto refresh = text("refresh_token");
    if (!refresh)
        return fail("refresh_token");
    m.refreshToken = *refresh;
    return Result<TokenConvertModel>::success(m);
}

namespace {
QUrl requestUrl(const TokenRequest& request) {
    return makeApiURL(request.path, request.queryItems);
}
// Reads request.body without a test, so callers must have made sure that it is set.
QByteArray requestBody(const TokenRequest& request) {
    return QJsonDocument(QJsonObject::fromVariantMap(*request.body)).toJson(QJsonDocument::Compact);
}
} // namespace

// One refresh under way, with everyone waiting for it. The network callback shares ownership, so
// the flight lasts until its answer has been handled.
struct TokensManager::Flight {
    // The session this refresh belongs to; its answer is kept only while that session lasts.
    quint64 epoch = 0;
    // Called in the order they joined; an empty function is allowed here and skipped when the
    // flight ends.
    std::vector<std::function<void(const RefreshOutcome&)>> waiters;
};

// With three calls during one exchange, the first gets *started true and must send the request and
// see that finish() is called; the other two get false and only wait. Later waiters share the
// epoch noted by the first.
std::shared_ptr<TokensManager::Flight> TokensManager::join(std::function<void(const RefreshOutcome&)> waiter,
                                                           bool* started) {
    *started = !flight_;
    if (!flight_) {
        flight_ = std::make_shared<Flight>();
        flight_->epoch = UserSessionManager::shared().sessionEpoch();
    }
    flight_->waiters.push_back(std::move(waiter));
    return flight_;
}

// Ends a flight for all its waiters with the same outcome.
void TokensManager::finish(const std::shared_ptr<Flight>& flight, const RefreshOutcome& outcome) {
    // The flight is released before the waiters run, so a waiter that asks for another refresh
    // opens a new flight rather than joining the finished one. The comparison keeps a newer flight
    // from being dropped.
    if (flight_ == flight)
        flight_.reset();
    // The list is moved out first, so the loop works on its own copy whatever the waiters do.
    auto waiters = std::move(flight->waiters);
    for (auto& waiter : waiters)
        if (waiter)
            waiter(outcome);
}

namespace {
const QString supersededText = QStringLiteral("token refresh dropped: the session changed meanwhile");

// Stores the pair unless the session it was asked for has ended.
RefreshOutcome keep(const TokenConvertModel& pair, bool signsIn, quint64 epoch) {
    // The session itself compares the epoch and stores nothing when it has moved on; the waiters
    // then get the kind superseded, not failed.
    if (!UserSessionManager::shared().storeRefreshedTokens(pair, signsIn, epoch)) {
        Log::report(QStringLiteral("TokensManager"), QStringLiteral("refreshToken(_:)"), {supersededText});
        return RefreshOutcome{RefreshOutcome::Kind::superseded, CustomError::custom(supersededText)};
    }
    return RefreshOutcome{RefreshOutcome::Kind::refreshed, {}};
}
} // namespace

// Folds the three kinds into one flag: false covers both a failed refresh and one dropped because
// the session changed.
void TokensManager::refreshToken(std::function<void(bool)> completion) {
    refresh([completion = std::move(completion)](const RefreshOutcome& outcome) {
        if (completion)
            completion(outcome.refreshed());
    });
}

void TokensManager::refresh(std::function<void(const RefreshOutcome&)> completion) {
    bool started = false;
    // Joining comes before the request is built, so even a failure to build it reaches the
    // completion through finish().
    std::shared_ptr<Flight> flight = join(std::move(completion), &started);
    if (!started)
        return;
    TokenRequest request = refreshTokenRequest();
    if (!request.body) {
        // A default outcome has the kind failed and an empty error text.
        finish(flight, RefreshOutcome{});
        return;
    }
    networker_->getData(
        requestUrl(request), HttpMethod::post, tokenRequestHeaders(true), requestBody(request),
        [this, flight, signsIn = !request.usesGuestRefreshToken](Result<QByteArray> result) {
            if (!result) {
                Log::out(
                    {QStringLiteral("refreshToken(_:)"), QStringLiteral("error: ") + result.error().text});
                Log::error(QStringLiteral("TokensManager"), QStringLiteral("refreshToken(_:)"),
                           {result.error().description()}, Log::fixedLine(64));
                finish(flight, RefreshOutcome{RefreshOutcome::Kind::failed, result.error()});
                return;
            }
            finishWithTokenAnswer(flight, result.value(), signsIn);
        });
}

// Both refresh forms end the flight the same way once the server answered.
void TokensManager::finishWithTokenAnswer(const std::shared_ptr<Flight>& flight, const QByteArray& answer,
                                          bool signsIn) {
    // An answer that arrived but cannot be parsed counts as failed, and the stored pair stays as
    // it was.
    Result<TokenConvertModel> pair = parseTokenAnswer(answer);
    if (!pair) {
        finish(flight, RefreshOutcome{RefreshOutcome::Kind::failed, pair.error()});
        return;
    }
    finish(flight, keep(pair.value(), signsIn, flight->epoch));
}

QFuture<Result<bool>> TokensManager::refreshTokenAsync() {
    // QPromise can only be moved while std::function needs a copyable callable, so the waiter
    // holds the promise through a shared pointer.
    auto promise = std::make_shared<QPromise<Result<bool>>>();
    promise->start();
    QFuture<Result<bool>> future = promise->future();
    bool started = false;
    std::shared_ptr<Flight> flight = join(
        [promise](const RefreshOutcome& outcome) {
            // A superseded refresh becomes a failure here, told apart only by its error text.
            promise->addResult(outcome.refreshed() ? Result<bool>::success(true)
                                                   : Result<bool>::failure(outcome.error));
            promise->finish();
        },
        &started);
    // The future is already tied to the running flight, so a caller that merely joined needs no
    // request of its own.
    if (!started)
        return future;
    TokenRequest request = refreshTokenRequest();
    if (!request.body) {
        finish(flight, RefreshOutcome{RefreshOutcome::Kind::failed,
                                      CustomError::custom(QStringLiteral("Failed to get body parameters."))});
        return future;
    }
    networker_
        ->getAsync(requestUrl(request), HttpMethod::post, tokenRequestHeaders(true), requestBody(request))
        .then(QtFuture::Launch::Sync,
              [this, flight, signsIn = !request.usesGuestRefreshToken](Result<QByteArray> result) {
                  if (!result) {
                      finish(flight, RefreshOutcome{RefreshOutcome::Kind::failed, result.error()});
                      return;
                  }
                  finishWithTokenAnswer(flight, result.value(), signsIn);
              });
    return future;
}

void TokensManager::refreshTokenIfExpired() {
    const std::optional<QDateTime> expiry = accessTokenExpireDate(UserSessionManager::shared().defaults());
    // Without a stored date nothing is refreshed. Both sides are compared as moments in time, so
    // the local time zone plays no part.
    if (expiry && *expiry < QDateTime::currentDateTimeUtc())
        refreshToken();
}

} // namespace velmora
