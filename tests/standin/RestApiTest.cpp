#include "tests/standin/SignInSteps.h"
#include "tests/support/StandinFixture.h"

#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>

using velmora::test::StandinFixture;

namespace {

class RestApiTest : public ::testing::Test {
protected:
    StandinFixture standin;

    StandinFixture::Reply refresh(const QString& refreshToken, int environment = 2,
                                  const QString& grant = QStringLiteral("refresh_token")) {
        const QJsonObject body{{QStringLiteral("client_id"),
                                standin.setting(QStringLiteral("api/clientId.%1").arg(environment))},
                               {QStringLiteral("client_secret"),
                                standin.setting(QStringLiteral("api/clientSecret.%1").arg(environment))},
                               {QStringLiteral("grant_type"), grant},
                               {QStringLiteral("refresh_token"), refreshToken}};
        return standin.post(QUrl(standin.api() + QStringLiteral("auth/token/")), QJsonDocument(body).toJson(),
                            {{"Content-Type", "application/json"}, {"Velmora-DeviceCamera", "true"}});
    }
    // A body that is not a JSON object becomes an empty object. Looking up a key then gives an
    // undefined value, so a wrong reply fails an expectation and does not crash the test.
    QJsonObject json(const StandinFixture::Reply& r) { return r.json().object(); }
};

TEST_F(RestApiTest, RefreshIssuesPairsThatWorkUntilTheyAreExpired) {
    ASSERT_TRUE(standin.started());
    // The guest refresh token of either environment is accepted with that environment's client.
    for (int env : {0, 2}) {
        // Token and client must belong to the same environment, so both are chosen by env: 0 takes
        // guestRefreshToken.0 with clientId.0 and clientSecret.0.
        const auto pair = refresh(standin.setting(QStringLiteral("api/guestRefreshToken.%1").arg(env)), env);
        ASSERT_EQ(pair.status, 200) << pair.body.toStdString();
        const QJsonObject p = json(pair);
        EXPECT_TRUE(p[QStringLiteral("access_token")].isString());
        EXPECT_TRUE(p[QStringLiteral("expires_in")].isDouble());
        EXPECT_TRUE(p[QStringLiteral("token_type")].isString());
        EXPECT_TRUE(p[QStringLiteral("scope")].isString());
        EXPECT_TRUE(p[QStringLiteral("refresh_token")].isString());
    }
    // The fallback token has no environment in its name and is sent with the default client, that
    // of environment 2.
    const QJsonObject pair = json(refresh(standin.setting(QStringLiteral("api/fallbackRefreshToken"))));
    const QString access = pair[QStringLiteral("access_token")].toString();
    // This 200 has to come before the expiry. It proves that the token worked, so that the 401
    // below can only be due to its having expired.
    EXPECT_EQ(standin.apiGet(QStringLiteral("user/"), access).status, 200);

    standin.expireIssuedTokens();
    EXPECT_EQ(standin.apiGet(QStringLiteral("user/"), access).status, 401);
    EXPECT_EQ(standin.apiGet(QStringLiteral("products/store"), standin.guestAccessToken()).status, 200)
        << "the guest token never expires";

    // Expiry ends the access token but not the refresh token issued with it: the old pair's
    // refresh token must still give a new access token that works. This is how a client recovers
    // from a 401 without a new sign-in.
    const auto renewed = refresh(pair[QStringLiteral("refresh_token")].toString());
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(
        standin.apiGet(QStringLiteral("user/"), json(renewed)[QStringLiteral("access_token")].toString())
            .status,
        200);
}

TEST_F(RestApiTest, RefreshRefusesWrongClientsGrantsAndTokens) {
    ASSERT_TRUE(standin.started());
    const QString guestRefresh = standin.setting(QStringLiteral("api/guestRefreshToken.2"));
    // The client's id and secret are right here, so the 400 is about the token. A wrong client
    // gets 401 instead, as checked further down.
    EXPECT_EQ(refresh(QStringLiteral("not-a-refresh-token")).status, 400);
    EXPECT_EQ(json(refresh(guestRefresh, 2, QStringLiteral("password")))[QStringLiteral("error")],
              QStringLiteral("unsupported_grant_type"));
    // Built by hand because refresh() fills in the configured client. The refresh token and the
    // grant are valid, which leaves the unknown client as the only reason for the refusal.
    const auto badClient = standin.post(
        QUrl(standin.api() + QStringLiteral("auth/token/")),
        QJsonDocument(QJsonObject{{QStringLiteral("client_id"), QStringLiteral("nobody")},
                                  {QStringLiteral("client_secret"), QStringLiteral("nothing")},
                                  {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                  {QStringLiteral("refresh_token"), guestRefresh}})
            .toJson());
    EXPECT_EQ(badClient.status, 401);
    EXPECT_EQ(json(badClient)[QStringLiteral("error")], QStringLiteral("invalid_client"));
}

TEST_F(RestApiTest, RequestsWithoutAValidBearerInXAuthorizationAreRefused) {
    ASSERT_TRUE(standin.started());
    // In order: no header, a bearer without a token, an unknown token, a good token without the
    // "Bearer " prefix, and a good token under the standard Authorization name. The last two show
    // that a valid token is not enough; its form and its header must be right too. With four paths
    // this makes 20 requests, each of which must get 401.
    const QList<QList<QPair<QByteArray, QByteArray>>> headerSets = {
        {},
        {{"XAuthorization", "Bearer "}},
        {{"XAuthorization", "Bearer made-up-token"}},
        {{"XAuthorization", standin.guestAccessToken().toUtf8()}},
        {{"Authorization", "Bearer " + standin.guestAccessToken().toUtf8()}},
    };
    for (const QString& path :
         {QStringLiteral("user/"), QStringLiteral("products/store"), QStringLiteral("products/closet/"),
          QStringLiteral("core/mobile_app_config/")})
        for (const auto& headers : headerSets)
            EXPECT_EQ(standin.get(QUrl(standin.api() + path), headers).status, 401) << path.toStdString();
}

TEST_F(RestApiTest, StoreListingPagesSortsAndFilters) {
    ASSERT_TRUE(standin.started());
    const QString guest = standin.guestAccessToken();
    // Only the first page names the sorting; the second relies on the default. The newest-first
    // check below runs across both pages, so it also requires the default order to be
    // tryon_start_desc.
    const QJsonObject first =
        json(standin.apiGet(QStringLiteral("products/store?limit=50&sorting_by=tryon_start_desc"), guest));
    const QJsonObject second = json(standin.apiGet(QStringLiteral("products/store?skip=50&limit=50"), guest));
    const int count = first[QStringLiteral("count")].toInt();
    // Two pages of 50 are read as the whole store, so the count must lie above 50 and may not
    // exceed 100. With 64 items, for example, the second page must hold 14.
    EXPECT_GE(count, 60);
    EXPECT_EQ(first[QStringLiteral("items")].toArray().size(), 50);
    EXPECT_EQ(second[QStringLiteral("items")].toArray().size(), count - 50);

    // The page's names of its lenses (the stand-in's README).
    const QHash<QString, QString> lensNames = {
        {"lens-crimson", "Crimson Coat"}, {"lens-meadow", "Meadow Jacket"},
        {"lens-cobalt", "Cobalt Suit"},   {"lens-sunflower", "Sunflower Dress"},
        {"lens-orchid", "Orchid Cape"},   {"lens-lagoon", "Lagoon Hoodie"},
        {"lens-ember", "Ember Vest"},     {"lens-frost", "Frost Kimono"}};
    // Collects the ids of both pages. The sizes checked above add up to count, so the set reaches
    // count only if no id occurs twice.
    QSet<int> ids;
    // The dates are compared as text, which gives the order in time as long as they begin with the
    // year. "9999" sorts after such dates, so the first item passes, and the value then carries
    // over from the first page to the second.
    QString previous = QStringLiteral("9999");
    int withoutConfig = 0, notForAr = 0, withoutLens = 0, collectibles = 0;
    for (const auto& page : {first, second})
        for (const QJsonValue& v : page[QStringLiteral("items")].toArray()) {
            const QJsonObject item = v.toObject();
            const QJsonObject product = item[QStringLiteral("product")].toObject();
            ids.insert(item[QStringLiteral("id")].toInt());
            EXPECT_NE(item[QStringLiteral("id")], product[QStringLiteral("id")])
                << "a store item's id is not its product's";
            EXPECT_LE(item[QStringLiteral("tryon_start")].toString(), previous) << "newest first";
            previous = item[QStringLiteral("tryon_start")].toString();
            // The config may be null. Looking up a key in a null value gives an undefined one, so
            // lens is then empty and the title check is skipped.
            const QJsonValue config = product[QStringLiteral("config")];
            const QString lens = config[QStringLiteral("lens_id")].toString();
            if (!lens.isEmpty()) {
                // A lens id that is not in the table gives an empty name, so a new lens with a
                // title fails here until it is added above.
                EXPECT_EQ(product[QStringLiteral("title")].toString(), lensNames.value(lens))
                    << "the look is called what the page calls it";
            }
            // Each condition adds 0 or 1. The three kinds exclude one another: no config at all, a
            // config not meant for AR, and a config for AR that has no lens_id key. An item with a
            // usable lens counts in none of them.
            withoutConfig += config.isNull();
            notForAr += config.isObject() && !config[QStringLiteral("for_ar")].toBool();
            withoutLens += config.isObject() && config[QStringLiteral("for_ar")].toBool() &&
                           !config.toObject().contains(QStringLiteral("lens_id"));
            // Counted separately, as a collectible may also be one of the kinds above. The link
            // lives in the config, so an item without a config is left out.
            if (product[QStringLiteral("is_nft")].toBool() && config.isObject()) {
                ++collectibles;
                EXPECT_FALSE(config[QStringLiteral("nft_link")].toString().isEmpty());
            }
            EXPECT_TRUE(product[QStringLiteral("tags")].isString());
            EXPECT_TRUE(product[QStringLiteral("image")][QStringLiteral("src")].isString());
        }
    EXPECT_EQ(ids.size(), count) << "the pages neither overlap nor leave gaps";
    // The catalogue must hold at least one item of each special kind. Removing the last one of a
    // kind from it fails here, even though the listing itself would still be correct.
    EXPECT_GT(withoutConfig, 0);
    EXPECT_GT(notForAr, 0);
    EXPECT_GT(withoutLens, 0);
    EXPECT_GT(collectibles, 0);

    // The comparison is strict, so the two oldest items must have different dates.
    const QJsonArray ascending = json(standin.apiGet(
        QStringLiteral("products/store?limit=3&sorting_by=tryon_start_asc"), guest))[QStringLiteral("items")]
                                     .toArray();
    EXPECT_LT(ascending[0][QStringLiteral("tryon_start")].toString(),
              ascending[1][QStringLiteral("tryon_start")].toString());

    const QJsonObject filters = json(standin.apiGet(QStringLiteral("products/store/filters"), guest));
    for (const char* key :
         {"price_min", "price_max", "product_type", "vendor", "groups", "device_type", "group"})
        EXPECT_TRUE(filters.contains(QLatin1String(key))) << key;
    // One group whose name contains "collectible", in upper or lower case, is enough.
    bool hasCollectibleGroup = false;
    for (const QJsonValue& g : filters[QStringLiteral("groups")].toArray())
        hasCollectibleGroup |=
            g[QStringLiteral("name")].toString().toLower().contains(QLatin1String("collectible"));
    EXPECT_TRUE(hasCollectibleGroup);

    // Two groups, a vendor list with a comma: every item answers to one of each.
    const QJsonObject filtered = json(standin.apiGet(
        QStringLiteral("products/store?limit=50&group=3&group=7&vendors=Atelier%20Nord,Studio%20Lumen"),
        guest));
    // More than none and fewer than all: a filter that is ignored would give the full count, and
    // one that matches nothing would let the loop below pass without checking an item.
    EXPECT_GT(filtered[QStringLiteral("count")].toInt(), 0);
    EXPECT_LT(filtered[QStringLiteral("count")].toInt(), count);
    // Values of one filter are alternatives, while the two filters apply together. An item in
    // group 7 from Studio Lumen passes; one in group 7 from another vendor does not.
    for (const QJsonValue& v : filtered[QStringLiteral("items")].toArray()) {
        const QJsonObject product = v[QStringLiteral("product")].toObject();
        const QJsonArray groups = product[QStringLiteral("config")][QStringLiteral("groups")].toArray();
        EXPECT_TRUE(groups.contains(3) || groups.contains(7));
        EXPECT_TRUE(QStringList({QStringLiteral("Atelier Nord"), QStringLiteral("Studio Lumen")})
                        .contains(product[QStringLiteral("vendor")].toString()));
    }
    // A negative limit is refused, not treated as zero or as no limit.
    EXPECT_EQ(standin.apiGet(QStringLiteral("products/store?limit=-1"), guest).status, 400);
}

TEST_F(RestApiTest, CataloguePicturesAreServedAtTheAskedSize) {
    ASSERT_TRUE(standin.started());
    const QJsonObject item = json(standin.apiGet(QStringLiteral("products/store?limit=1"),
                                                 standin.guestAccessToken()))[QStringLiteral("items")][0]
                                 .toObject();
    const QString src =
        item[QStringLiteral("product")][QStringLiteral("image")][QStringLiteral("src")].toString();
    ASSERT_TRUE(src.endsWith(QLatin1String(".png")));
    // The size goes between the name and the extension: "a.png" becomes "a_300x200.png". Without
    // it the picture comes at its full 1000 by 1000.
    QString sized = src;
    sized.replace(QStringLiteral(".png"), QStringLiteral("_300x200.png"));
    for (const auto& [address, size] :
         {std::pair{src, QSize(1000, 1000)}, std::pair{sized, QSize(300, 200)}}) {
        const auto picture = standin.get(QUrl(address));
        ASSERT_EQ(picture.status, 200) << address.toStdString();
        EXPECT_EQ(picture.header("Content-Type"), "image/png");
        // The size is taken from the decoded picture. Data that does not decode gives a null image
        // with size 0 by 0, which fails as well.
        EXPECT_EQ(QImage::fromData(picture.body).size(), size);
    }
    // The same picture must also be available under a .jpg address, as data that can be decoded.
    QString jpeg = src;
    jpeg.replace(QStringLiteral(".png"), QStringLiteral(".jpg"));
    EXPECT_FALSE(QImage::fromData(standin.get(QUrl(jpeg)).body).isNull());
}

TEST_F(RestApiTest, LikesArePerUserAndMakeTheCloset) {
    ASSERT_TRUE(standin.started());
    const QString guest = standin.guestAccessToken();
    // Signing in gives a second token, belonging to a real user. Guest and user can then be
    // compared on the same products.
    const QString user = velmora::test::signInWithGoogle(standin);
    // Likes are plain GET requests that change state. Three likes and one dislike leave 105 and
    // 120, and the order of the likes decides the order in the closet.
    for (int id : {105, 110, 120})
        EXPECT_EQ(standin.apiGet(QStringLiteral("products/%1/like").arg(id), user).status, 200);
    EXPECT_EQ(standin.apiGet(QStringLiteral("products/110/dislike"), user).status, 200);
    // An unknown product is refused and must not enter the closet, whose count below stays at 2.
    EXPECT_EQ(standin.apiGet(QStringLiteral("products/99999/like"), user).status, 404);

    const QJsonObject closet = json(standin.apiGet(QStringLiteral("products/closet/?limit=50"), user));
    EXPECT_EQ(closet[QStringLiteral("count")], 2);
    const QJsonArray items = closet[QStringLiteral("items")].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0][QStringLiteral("id")], 120) << "newest like first";
    EXPECT_EQ(items[1][QStringLiteral("id")], 105);
    EXPECT_TRUE(items[0][QStringLiteral("in_closet")].toBool());
    EXPECT_FALSE(items[0].toObject().contains(QStringLiteral("tryon_start"))) << "closet items are products";
    // Skipping one of the two leaves one, so the closet pages like the store does.
    EXPECT_EQ(json(standin.apiGet(QStringLiteral("products/closet/?skip=1&limit=50"),
                                  user))[QStringLiteral("items")]
                  .toArray()
                  .size(),
              1);

    EXPECT_EQ(json(standin.apiGet(QStringLiteral("products/closet/"), guest))[QStringLiteral("count")], 0)
        << "another user's likes stay theirs";
    // Likes name products; the store lists them inside their store items.
    auto inCloset = [&](const QString& token, int id) {
        // Searches by the product's id, not the store item's, since the two differ. The result is
        // also false for a product that is not listed, so the true result for 105 matters: it
        // shows that 105 is in the listing, which gives the guest's false its meaning.
        for (const QJsonValue& v :
             json(standin.apiGet(QStringLiteral("products/store?limit=100"), token))[QStringLiteral("items")]
                 .toArray())
            if (v[QStringLiteral("product")][QStringLiteral("id")].toInt() == id)
                return v[QStringLiteral("product")][QStringLiteral("in_closet")].toBool();
        return false;
    };
    EXPECT_TRUE(inCloset(user, 105));
    // Product 110 was liked and then disliked, so the flag must follow the latest choice.
    EXPECT_FALSE(inCloset(user, 110));
    EXPECT_FALSE(inCloset(guest, 105));
}

TEST_F(RestApiTest, UserRecordWalletVersionAndFreshness) {
    ASSERT_TRUE(standin.started());
    // A signed-in user is needed, because the guest may not edit a record.
    const QString user = velmora::test::signInWithGoogle(standin);
    const QJsonObject record = json(standin.apiGet(QStringLiteral("user/"), user));
    EXPECT_TRUE(record[QStringLiteral("id")].isDouble());
    EXPECT_EQ(record[QStringLiteral("email")], QStringLiteral("robin.tester@velmora.invalid"));
    const QJsonObject avatar = record[QStringLiteral("profile")][QStringLiteral("avatar")].toObject();
    for (const char* key : {"id", "uid", "name", "ext", "content_type", "url", "src_url", "size"})
        EXPECT_TRUE(avatar.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(QImage::fromData(standin.get(QUrl(avatar[QStringLiteral("url")].toString())).body).isNull());

    // Takes the body as raw bytes so that text which is not JSON can be sent too. The content type
    // says JSON in each case, so only the body and the token vary.
    auto edit = [&](const QString& token, const QByteArray& body) {
        return standin.request(
            "PUT", QUrl(standin.api() + QStringLiteral("user/edit/")), body,
            {{"Content-Type", "application/json"}, {"XAuthorization", "Bearer " + token.toUtf8()}});
    };
    // The mixed case and the space show that the address is kept exactly as given, neither checked
    // nor normalised.
    EXPECT_EQ(json(edit(user, R"({"wallet_address":"0xAbC 123"})"))[QStringLiteral("wallet_address")],
              QStringLiteral("0xAbC 123"));
    // Reads the record again: the reply to the edit could merely repeat what was sent, while this
    // shows that it was stored.
    EXPECT_EQ(json(standin.apiGet(QStringLiteral("user/"), user))[QStringLiteral("wallet_address")],
              QStringLiteral("0xAbC 123"));
    // Null is a valid value that clears the address, unlike a malformed body, which gets 400.
    EXPECT_TRUE(json(edit(user, R"({"wallet_address":null})"))[QStringLiteral("wallet_address")].isNull());
    EXPECT_EQ(edit(user, "not json").status, 400);
    // The guest token is valid, so the answer is 403, not the 401 given for a missing or unknown
    // token.
    EXPECT_EQ(edit(standin.guestAccessToken(), R"({"wallet_address":"0x1"})").status, 403);

    const QJsonObject versions = json(standin.apiGet(QStringLiteral("core/mobile_app_config/"), user));
    for (const char* key : {"ios_version", "android_version", "macos_version"})
        EXPECT_TRUE(versions[QLatin1String(key)].isString()) << key;
    standin.changeSettings({{QStringLiteral("macosVersion"), QStringLiteral("1.9")}});
    EXPECT_EQ(json(standin.apiGet(QStringLiteral("core/mobile_app_config/"),
                                  user))[QStringLiteral("macos_version")],
              QStringLiteral("1.9"));

    // The user counts as out of date until the store has been fetched with the user's own token.
    // The earlier requests for the record and the app configuration have not changed that; the
    // store request below does, so these three steps must stay in this order.
    EXPECT_EQ(json(standin.apiGet(QStringLiteral("user/is_out_of_date_fetched/"),
                                  user))[QStringLiteral("is_out_of_date")],
              true);
    standin.apiGet(QStringLiteral("products/store?limit=50"), user);
    EXPECT_EQ(json(standin.apiGet(QStringLiteral("user/is_out_of_date_fetched/"),
                                  user))[QStringLiteral("is_out_of_date")],
              false);
}

} // namespace
