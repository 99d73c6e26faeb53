/*
 * Answers the REST calls of the client from state held in memory: users, sign-in identities,
 * tokens, liked products and who has fetched the store. A request enters through handle, which
 * serves the two token endpoints openly and puts authentication before everything else. convert
 * turns a provider's token into a user, creating one at the first sign-in, and refresh renews a
 * session; both end in issuePair. Changes to the stored state are announced through changed, and
 * state and restore turn that state into JSON and back.
 */
#include "standin/RestApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace velmora::standin {

namespace {
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The error shape of the ordinary endpoints; the token endpoints mostly use oauthError instead.
HttpResponse detail(int status, const QString& text) {
    return HttpResponse::json(status, compact({{QStringLiteral("detail"), text}}));
}

HttpResponse oauthError(int status, const QString& error, const QString& description) {
    return HttpResponse::json(status, compact({{QStringLiteral("error"), error},
                                               {QStringLiteral("error_description"), description}}));
}

// A paging number: absent gives the fallback, anything but a whole number >= 0 is refused.
std::optional<int> pagingNumber(const HttpRequest& request, const QString& name, int fallback) {
    if (!request.query.hasQueryItem(name))
        return fallback;
    bool ok = false;
    const int value = request.query.queryItemValue(name).toInt(&ok);
    // An item that is present but empty, as in "skip=", is refused too, since it does not parse as
    // a number.
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}
} // namespace

RestApi::RestApi(const StandinConfig& config, const Catalogue& catalogue, const GoogleProvider& google,
                 const AppleProvider& apple)
    : config_(config), catalogue_(catalogue), google_(google), apple_(apple) {
    reset();
}

// Returns to the starting state, in which the guest is the only user. The guest record must exist
// here because restore copies it from users_ and user/ looks it up there.
void RestApi::reset() {
    users_.clear();
    identities_.clear();
    accessTokens_.clear();
    refreshTokens_.clear();
    closets_.clear();
    fetchedStore_.clear();
    nextUserId_ = 1001;
    // In seconds: access tokens last 36000 s, or 10 hours.
    lifetime_ = 36000;
    rotateRefreshTokens_ = false;
    macVersion_ = QStringLiteral("1.0.0");
    users_.insert(guestUserId, User{guestUserId,
                                    config_.guestEmail(2),
                                    QStringLiteral("guest"),
                                    {},
                                    QStringLiteral("2024-01-01T00:00:00Z")});
    changed();
}

void RestApi::changed() const {
    if (onChange_)
        onChange_();
}

// The guest is left out, as reset creates that record and restore carries it over. Expiry times
// are stored as milliseconds since the epoch, and closet owners as strings because JSON object
// keys must be strings. The token lifetime, the rotation switch and the macOS version are not part
// of the saved state.
QJsonObject RestApi::state() const {
    QJsonArray users;
    for (const User& user : users_)
        if (user.id != guestUserId)
            users.append(QJsonObject{{QStringLiteral("id"), user.id},
                                     {QStringLiteral("email"), user.email},
                                     {QStringLiteral("username"), user.username},
                                     {QStringLiteral("walletAddress"), user.walletAddress},
                                     {QStringLiteral("dateJoined"), user.dateJoined}});
    QJsonObject identities;
    for (auto it = identities_.constBegin(); it != identities_.constEnd(); ++it)
        identities.insert(it.key(), it.value());
    QJsonArray access;
    for (auto it = accessTokens_.constBegin(); it != accessTokens_.constEnd(); ++it)
        access.append(QJsonObject{{QStringLiteral("token"), it.key()},
                                  {QStringLiteral("userId"), it->userId},
                                  {QStringLiteral("expires"), it->expires.toMSecsSinceEpoch()}});
    QJsonObject refreshTokens;
    for (auto it = refreshTokens_.constBegin(); it != refreshTokens_.constEnd(); ++it)
        refreshTokens.insert(it.key(), it.value());
    QJsonObject closets;
    for (auto it = closets_.constBegin(); it != closets_.constEnd(); ++it) {
        QJsonArray liked;
        for (int id : *it)
            liked.append(id);
        closets.insert(QString::number(it.key()), liked);
    }
    QJsonArray fetched;
    for (qint64 id : fetchedStore_)
        fetched.append(id);
    return {{QStringLiteral("version"), 1},           {QStringLiteral("nextUserId"), nextUserId_},
            {QStringLiteral("users"), users},         {QStringLiteral("identities"), identities},
            {QStringLiteral("accessTokens"), access}, {QStringLiteral("refreshTokens"), refreshTokens},
            {QStringLiteral("closets"), closets},     {QStringLiteral("fetchedStore"), fetched}};
}

// Takes what state() wrote. Everything is first built and checked in local containers, so a
// refused document leaves the current state untouched. On failure `why` gets the reason and must
// not be null. Success does not call changed().
bool RestApi::restore(const QJsonObject& state, QString* why) {
    auto fail = [why](const QString& what) {
        *why = what;
        return false;
    };
    // Ids are whole numbers; JSON gives doubles.
    auto id = [](const QJsonValue& v) -> std::optional<qint64> {
        // toInteger gives 0 for a number with a fraction, so 1001.5 fails the comparison; zero and
        // negative numbers fail the last test.
        if (!v.isDouble() || v.toDouble() != double(v.toInteger()) || v.toInteger() < 1)
            return std::nullopt;
        return v.toInteger();
    };
    if (state.value(QStringLiteral("version")).toInt() != 1)
        return fail(QStringLiteral("unknown version"));
    const auto next = id(state.value(QStringLiteral("nextUserId")));
    if (!next)
        return fail(QStringLiteral("no nextUserId"));

    QMap<qint64, User> users;
    // The guest always comes from the running state, which is why a guest record in the document
    // is refused below.
    users.insert(guestUserId, users_.value(guestUserId));
    for (const QJsonValue& v : state.value(QStringLiteral("users")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto userId = id(o.value(QStringLiteral("id")));
        const QStringList texts{QStringLiteral("email"), QStringLiteral("username"),
                                QStringLiteral("walletAddress"), QStringLiteral("dateJoined")};
        // An id at or above nextUserId would later be handed out again by convert and overwrite
        // this user. With nextUserId 1003, ids 1001 and 1002 pass and 1003 is refused. Repeated
        // ids are refused as well.
        if (!userId || *userId == guestUserId || *userId >= *next || users.contains(*userId) ||
            std::any_of(texts.begin(), texts.end(),
                        [&o](const QString& k) { return !o.value(k).isString(); }))
            return fail(QStringLiteral("a bad user record"));
        // The order of `texts` has to match the order of User's fields after the id.
        users.insert(*userId, User{*userId, o.value(texts[0]).toString(), o.value(texts[1]).toString(),
                                   o.value(texts[2]).toString(), o.value(texts[3]).toString()});
    }
    // Looks in the newly read users, not in users_, so it can be used only after the loop above.
    // The guest counts as known.
    auto known = [&users, &id](const QJsonValue& v) -> std::optional<qint64> {
        const auto userId = id(v);
        return userId && users.contains(*userId) ? userId : std::nullopt;
    };

    QHash<QString, qint64> identities;
    const QJsonObject identityObject = state.value(QStringLiteral("identities")).toObject();
    for (auto it = identityObject.constBegin(); it != identityObject.constEnd(); ++it) {
        const auto userId = known(it.value());
        // Sign-in identities belong to accounts that convert created, never to the guest; tokens,
        // likes and store fetches may be the guest's.
        if (!userId || *userId == guestUserId)
            return fail(QStringLiteral("an identity of no user"));
        identities.insert(it.key(), *userId);
    }
    QHash<QString, Grant> access;
    for (const QJsonValue& v : state.value(QStringLiteral("accessTokens")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto userId = known(o.value(QStringLiteral("userId")));
        const QJsonValue expires = o.value(QStringLiteral("expires"));
        // A token whose time has passed is still accepted here; authenticate refuses it when it is
        // used.
        if (!userId || !o.value(QStringLiteral("token")).isString() || !expires.isDouble())
            return fail(QStringLiteral("a bad access token"));
        access.insert(o.value(QStringLiteral("token")).toString(),
                      Grant{*userId, QDateTime::fromMSecsSinceEpoch(expires.toInteger(), Qt::UTC)});
    }
    QHash<QString, qint64> refreshTokens;
    const QJsonObject refreshObject = state.value(QStringLiteral("refreshTokens")).toObject();
    for (auto it = refreshObject.constBegin(); it != refreshObject.constEnd(); ++it) {
        const auto userId = known(it.value());
        if (!userId)
            return fail(QStringLiteral("a refresh token of no user"));
        refreshTokens.insert(it.key(), *userId);
    }
    QHash<qint64, QList<int>> closets;
    const QJsonObject closetObject = state.value(QStringLiteral("closets")).toObject();
    for (auto it = closetObject.constBegin(); it != closetObject.constEnd(); ++it) {
        // A key that is not a number converts to 0, which the id check refuses.
        const auto userId = known(QJsonValue(it.key().toLongLong()));
        if (!userId || !it.value().isArray())
            return fail(QStringLiteral("likes of no user"));
        QList<int>& liked = closets[*userId];
        for (const QJsonValue& product : it.value().toArray()) {
            // closet() dereferences the catalogue's answer without testing it, so a like of an
            // unknown product must not get in.
            if (!catalogue_.item(product.toInt(-1)))
                return fail(QStringLiteral("a like of no product"));
            // Order matters: the list runs from the newest like to the oldest.
            liked.append(product.toInt());
        }
    }
    QSet<qint64> fetched;
    for (const QJsonValue& v : state.value(QStringLiteral("fetchedStore")).toArray()) {
        const auto userId = known(v);
        if (!userId)
            return fail(QStringLiteral("a store fetch of no user"));
        fetched.insert(*userId);
    }

    // Nothing below this point can be refused, so the new state replaces the old one as a whole.
    users_ = std::move(users);
    identities_ = std::move(identities);
    accessTokens_ = std::move(access);
    refreshTokens_ = std::move(refreshTokens);
    closets_ = std::move(closets);
    fetchedStore_ = std::move(fetched);
    nextUserId_ = *next;
    return true;
}

// Makes every issued access token invalid at once while the refresh tokens stay usable, so a
// client gets a 401 and can then renew. The guest's configured access tokens are not in this table
// and keep working.
void RestApi::expireIssuedTokens() {
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (Grant& grant : accessTokens_)
        grant.expires = past;
    changed();
}

HttpResponse RestApi::handle(const QString& path, const HttpRequest& request) {
    const QByteArray& method = request.method;
    // The token endpoints come before authentication because their callers have no valid access
    // token yet; they prove themselves by client id and secret.
    if (path == QLatin1String("auth/token/"))
        return method == "POST"
                   ? refresh(request)
                   : detail(405,
                            QStringLiteral("Method \"%1\" not allowed.").arg(QString::fromLatin1(method)));
    if (path == QLatin1String("auth/convert-token") || path == QLatin1String("auth/convert-token/"))
        return method == "POST"
                   ? convert(request)
                   : detail(405,
                            QStringLiteral("Method \"%1\" not allowed.").arg(QString::fromLatin1(method)));

    HttpResponse refusal;
    // Runs before the path is looked at, so an unknown path without a valid token gives 401, not
    // 404.
    const std::optional<qint64> user = authenticate(request, &refusal);
    if (!user)
        return refusal;

    // Static, so the pattern is compiled once. "products/12/like" captures "12" and "like"; a
    // trailing slash is allowed.
    static const QRegularExpression likePath(QStringLiteral("^products/(\\d+)/(like|dislike)/?$"));
    const auto likeMatch = likePath.match(path);
    // Used once a path has matched: a known path with the wrong method gives 405, an unknown path
    // falls through to 404.
    auto wrongMethod = [&] {
        return detail(405, QStringLiteral("Method \"%1\" not allowed.").arg(QString::fromLatin1(method)));
    };

    if (path == QLatin1String("user/"))
        return method == "GET" ? HttpResponse::json(200, compact(userJson(users_.value(*user))))
                               : wrongMethod();
    if (path == QLatin1String("user/edit/"))
        return method == "PUT" || method == "PATCH" ? editUser(*user, request) : wrongMethod();
    if (path == QLatin1String("core/mobile_app_config/"))
        return method == "GET"
                   ? HttpResponse::json(200,
                                        compact({{QStringLiteral("ios_version"), QStringLiteral("2.4.1")},
                                                 {QStringLiteral("android_version"), QStringLiteral("2.3.7")},
                                                 {QStringLiteral("macos_version"), macVersion_}}))
                   : wrongMethod();
    // True until store() has served this user once, false from then on.
    if (path == QLatin1String("user/is_out_of_date_fetched/"))
        return method == "GET"
                   ? HttpResponse::json(
                         200, compact({{QStringLiteral("is_out_of_date"), !fetchedStore_.contains(*user)}}))
                   : wrongMethod();
    if (path == QLatin1String("products/store") || path == QLatin1String("products/store/"))
        return method == "GET" ? store(*user, request) : wrongMethod();
    if (path == QLatin1String("products/store/filters") || path == QLatin1String("products/store/filters/"))
        return method == "GET" ? HttpResponse::json(200, compact(catalogue_.filtersJson())) : wrongMethod();
    if (path == QLatin1String("products/closet/") || path == QLatin1String("products/closet"))
        return method == "GET" ? closet(*user, request) : wrongMethod();
    // GET changes the closet just as POST does.
    if (likeMatch.hasMatch())
        return method == "GET" || method == "POST" ? like(*user, likeMatch.captured(1).toInt(),
                                                          likeMatch.captured(2) == QLatin1String("like"))
                                                   : wrongMethod();
    return detail(404, QStringLiteral("Not found."));
}

// Gives the user behind the request's access token. `refusal` is written only when the result is
// empty, and handle sends it as it is.
std::optional<qint64> RestApi::authenticate(const HttpRequest& request, HttpResponse* refusal) const {
    const QByteArray header = request.header("XAuthorization");
    // "Bearer " is 7 characters long, so a header of just that size carries no token.
    if (!header.startsWith("Bearer ") || header.size() == 7) {
        *refusal = detail(401, QStringLiteral("Authentication credentials were not provided."));
        return std::nullopt;
    }
    const QString token = QString::fromUtf8(header.mid(7));
    // Guest tokens come from the configuration and have no expiry. Everyone who uses one acts as
    // the same user and so shares one closet.
    for (int env : {0, 2})
        if (token == config_.guestAccessToken(env))
            return guestUserId;
    const auto it = accessTokens_.constFind(token);
    // An unknown token and an expired one get the same answer; a token is already invalid at the
    // very moment it expires.
    if (it == accessTokens_.constEnd() || it->expires <= QDateTime::currentDateTimeUtc()) {
        *refusal = detail(401, QStringLiteral("Invalid token."));
        return std::nullopt;
    }
    return it->userId;
}

// Id and secret must belong to the same environment: the id of 0 with the secret of 2 is refused.
bool RestApi::clientKnown(const QString& id, const QString& secret) const {
    for (int env : {0, 2})
        if (id == config_.apiClientId(env) && secret == config_.apiClientSecret(env))
            return true;
    return false;
}

// Adds a new pair and leaves earlier ones in place, so a user can have several sessions at once.
// Refresh tokens are stored without an expiry.
QJsonObject RestApi::issuePair(qint64 userId) {
    const QString access = randomToken(30);
    const QString refreshToken = randomToken(30);
    accessTokens_.insert(access, Grant{userId, QDateTime::currentDateTimeUtc().addSecs(lifetime_)});
    refreshTokens_.insert(refreshToken, userId);
    // Called after both inserts, so that a listener sees the complete pair. It also covers what
    // refresh and convert changed just before, as neither calls changed() itself.
    changed();
    return {{QStringLiteral("access_token"), access},
            {QStringLiteral("expires_in"), lifetime_},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
            {QStringLiteral("scope"), QStringLiteral("read write")},
            {QStringLiteral("refresh_token"), refreshToken}};
}

// Checks the grant type, then the client, then the token, so the first of these to fail decides
// the error.
HttpResponse RestApi::refresh(const HttpRequest& request) {
    if (request.parameter(QStringLiteral("grant_type")) != QLatin1String("refresh_token"))
        return oauthError(400, QStringLiteral("unsupported_grant_type"), QString());
    if (!clientKnown(request.parameter(QStringLiteral("client_id")),
                     request.parameter(QStringLiteral("client_secret"))))
        return oauthError(401, QStringLiteral("invalid_client"), QString());
    const QString token = request.parameter(QStringLiteral("refresh_token"));
    std::optional<qint64> user;
    if (refreshTokens_.contains(token)) {
        user = refreshTokens_.value(token);
        // With rotation on, a refresh token works once and its replacement comes in the new pair;
        // with it off, the old token stays valid beside the new one.
        if (rotateRefreshTokens_)
            refreshTokens_.remove(token);
    }
    // The guest's refresh tokens come from the configuration and are never used up. An absent
    // parameter reads as an empty string, which must not count as a match.
    for (int env : {0, 2})
        if (!token.isEmpty() && token == config_.guestRefreshToken(env))
            user = guestUserId;
    if (!user)
        return oauthError(400, QStringLiteral("invalid_grant"), QString());
    return HttpResponse::json(200, compact(issuePair(*user)));
}

// Trades a token from a sign-in provider for a pair of this API's own. The provider that issued
// the token is asked whom it belongs to, and that identity leads to an existing user or a new one.
HttpResponse RestApi::convert(const HttpRequest& request) {
    if (request.parameter(QStringLiteral("grant_type")) != QLatin1String("convert_token"))
        return oauthError(400, QStringLiteral("unsupported_grant_type"), QString());
    if (!clientKnown(request.parameter(QStringLiteral("client_id")),
                     request.parameter(QStringLiteral("client_secret"))))
        return oauthError(401, QStringLiteral("invalid_client"), QString());
    const QString backend = request.parameter(QStringLiteral("backend"));
    const QString token = request.parameter(QStringLiteral("token"));
    std::optional<SignInIdentity> identity;
    if (backend == QLatin1String("google-oauth2"))
        identity = google_.identityForAccessToken(token);
    else if (backend == QLatin1String("apple-id-macos"))
        identity = apple_.identityForIdentityToken(token);
    else
        return oauthError(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Invalid backend parameter."));
    if (!identity)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid credentials given."));
    // The backend is part of the key, so the same subject at two providers gives two users. The
    // email is not part of it: a later sign-in with another email finds the same user, whose
    // stored email stays as it was.
    const QString key = backend + QLatin1Char(':') + identity->subject;
    if (!identities_.contains(key)) {
        const qint64 id = nextUserId_++;
        users_.insert(id, User{id,
                               identity->email,
                               identity->email.section(QLatin1Char('@'), 0, 0),
                               {},
                               QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        identities_.insert(key, id);
    }
    return HttpResponse::json(200, compact(issuePair(identities_.value(key))));
}

// Builds the answer that user/ and user/edit/ share. The guest has a null avatar; for others the
// avatar's fields are derived from the user id, so user 1001 gets avatar id 7007 and the picture
// name "1001.png".
QJsonObject RestApi::userJson(const User& user) const {
    QJsonObject profile{{QStringLiteral("username"), user.username}};
    if (user.id == guestUserId) {
        profile.insert(QStringLiteral("avatar"), QJsonValue::Null);
    } else {
        const QString url = config_.httpBase() + QStringLiteral("media/avatars/%1.png").arg(user.id);
        profile.insert(QStringLiteral("avatar"),
                       QJsonObject{{QStringLiteral("id"), user.id * 7},
                                   {QStringLiteral("uid"), QStringLiteral("avatar-%1").arg(user.id)},
                                   {QStringLiteral("name"), QStringLiteral("%1.png").arg(user.id)},
                                   {QStringLiteral("ext"), QStringLiteral("png")},
                                   {QStringLiteral("content_type"), QStringLiteral("image/png")},
                                   {QStringLiteral("url"), url},
                                   {QStringLiteral("src_url"), url},
                                   {QStringLiteral("size"), 4096}});
    }
    return {{QStringLiteral("id"), user.id},
            {QStringLiteral("email"), user.email},
            {QStringLiteral("wallet_address"),
             user.walletAddress.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(user.walletAddress)},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("date_joined"), user.dateJoined},
            {QStringLiteral("is_screen_user"), false}};
}

// Changes only the wallet address; other members of the body are ignored. The guest may not edit,
// as that record is shared.
HttpResponse RestApi::editUser(qint64 userId, const HttpRequest& request) {
    if (userId == guestUserId)
        return detail(403, QStringLiteral("You do not have permission to perform this action."));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (!doc.isObject())
        return detail(400, QStringLiteral("JSON parse error - %1").arg(error.errorString()));
    const QJsonValue wallet = doc.object().value(QStringLiteral("wallet_address"));
    if (!wallet.isUndefined() && !wallet.isNull() && !wallet.isString())
        return HttpResponse::json(400, compact({{QStringLiteral("wallet_address"),
                                                 QJsonArray{QStringLiteral("Not a valid string.")}}}));
    User& user = users_[userId];
    // An absent member leaves the address alone, while null turns into an empty string and so
    // clears it.
    if (!wallet.isUndefined()) {
        user.walletAddress = wallet.toString();
        changed();
    }
    return HttpResponse::json(200, compact(userJson(user)));
}

// Filters the catalogue, sorts what is left and returns one page of it. The filters narrow each
// other, but several values within one filter widen it: two groups keep the items that are in
// either.
HttpResponse RestApi::store(qint64 userId, const HttpRequest& request) {
    const auto skip = pagingNumber(request, QStringLiteral("skip"), 0);
    const auto limit = pagingNumber(request, QStringLiteral("limit"), 50);
    if (!skip || !limit)
        return detail(400, QStringLiteral("skip and limit must be whole numbers of 0 or more."));
    QSet<int> groups;
    for (const QString& g : request.query.allQueryItemValues(QStringLiteral("group")))
        groups.insert(g.toInt());
    QStringList vendors;
    if (request.query.hasQueryItem(QStringLiteral("vendors")))
        vendors = request.query.queryItemValue(QStringLiteral("vendors"), QUrl::FullyDecoded)
                      .split(QLatin1Char(','));
    std::optional<std::pair<int, int>> priceRange;
    const QStringList bounds = request.query.queryItemValue(QStringLiteral("price_range"))
                                   .split(QRegularExpression(QStringLiteral("[,-]")), Qt::SkipEmptyParts);
    // "10,50" and "10-50" both mean 10 to 50 with both ends included. Anything that does not split
    // into two parts sets no price filter.
    if (bounds.size() == 2)
        priceRange = std::make_pair(bounds[0].toInt(), bounds[1].toInt());
    // Any other value, or none, sorts the latest try-on start first.
    const bool ascending =
        request.query.queryItemValue(QStringLiteral("sorting_by")) == QLatin1String("tryon_start_asc");

    QList<const CatalogueItem*> matching;
    for (const CatalogueItem& item : catalogue_.items()) {
        if (!groups.isEmpty()) {
            QSet<int> own;
            // An item without a config belongs to no group, so it drops out as soon as a group is
            // asked for. A collectible belongs to its own group and to both shared ones.
            if (item.hasConfig) {
                own.insert(item.groupId);
                if (item.collectible)
                    own.unite({Catalogue::collectiblesGroupId, Catalogue::nftsGroupId});
            }
            if (!own.intersects(groups))
                continue;
        }
        if (!vendors.isEmpty() && !vendors.contains(item.vendor))
            continue;
        if (priceRange && (item.price < priceRange->first || item.price > priceRange->second))
            continue;
        matching.append(&item);
    }
    std::sort(matching.begin(), matching.end(), [ascending](const CatalogueItem* a, const CatalogueItem* b) {
        return ascending ? a->tryonStart < b->tryonStart : a->tryonStart > b->tryonStart;
    });
    const QList<int>& liked = closets_.value(userId);
    QJsonArray items;
    // The sum is made in qsizetype because two large int values could overflow. With skip 40,
    // limit 50 and 60 matches, the page holds indexes 40 to 59, and count still says 60.
    for (qsizetype i = *skip; i < matching.size() && i < qsizetype(*skip) + *limit; ++i)
        items.append(catalogue_.storeItemJson(*matching[i], liked.contains(matching[i]->id)));
    // Only the first successful fetch is a change worth announcing. A request refused for its
    // paging numbers returned earlier and does not count as a fetch.
    if (!fetchedStore_.contains(userId)) {
        fetchedStore_.insert(userId);
        changed();
    }
    return HttpResponse::json(
        200, compact({{QStringLiteral("count"), int(matching.size())}, {QStringLiteral("items"), items}}));
}

// Pages through the user's likes, newest first, with count giving all of them and not just this
// page.
HttpResponse RestApi::closet(qint64 userId, const HttpRequest& request) const {
    const auto skip = pagingNumber(request, QStringLiteral("skip"), 0);
    const auto limit = pagingNumber(request, QStringLiteral("limit"), 50);
    if (!skip || !limit)
        return detail(400, QStringLiteral("skip and limit must be whole numbers of 0 or more."));
    const QList<int> liked = closets_.value(userId);
    QJsonArray items;
    // The catalogue's answer can be dereferenced because like and restore admit only ids that it
    // knows.
    for (qsizetype i = *skip; i < liked.size() && i < qsizetype(*skip) + *limit; ++i)
        items.append(catalogue_.productJson(*catalogue_.item(liked[i]), true));
    return HttpResponse::json(
        200, compact({{QStringLiteral("count"), int(liked.size())}, {QStringLiteral("items"), items}}));
}

HttpResponse RestApi::like(qint64 userId, int productId, bool liked) {
    if (!catalogue_.item(productId))
        return detail(404, QStringLiteral("Not found."));
    QList<int>& closet = closets_[userId];
    // Removing first keeps each product in the list at most once and moves a repeated like to the
    // front: liking 7 in [5, 7] gives [7, 5]. Disliking a product that is not in the list leaves
    // it unchanged.
    closet.removeAll(productId);
    if (liked)
        closet.prepend(productId);
    changed();
    return HttpResponse::json(
        200, compact({{QStringLiteral("id"), productId}, {QStringLiteral("in_closet"), liked}}));
}

} // namespace velmora::standin
