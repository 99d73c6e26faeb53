#include "tests/standin/SignInSteps.h"
#include "tests/support/StandinFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using velmora::test::StandinFixture;

namespace {

// Two runs of the stand-in over one --state-dir, on real loopback sockets, as run-local.sh does them.
class StateDirTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the tests don't see each other's folder;
    // it is deleted with the fixture.
    QTemporaryDir root;
    // Two levels below the temporary root, and no test creates them: a first run starts with no
    // folder at all.
    QString folder() const { return root.filePath(QStringLiteral("run-local/standin")); }
    QString stateFile() const { return folder() + QStringLiteral("/rest-api.json"); }
    QStringList arguments() const { return {QStringLiteral("--state-dir"), folder()}; }

    struct Pair {
        QString access;
        QString refresh;
    };
    // A missing field becomes an empty string, so a refused request yields a pair of empty tokens
    // and not a crash.
    static Pair pair(const StandinFixture::Reply& reply) {
        const QJsonObject o = reply.json().object();
        return {o[QStringLiteral("access_token")].toString(), o[QStringLiteral("refresh_token")].toString()};
    }
    // The application's Google sign-in: provider code flow, then the token exchange at the API.
    static Pair signIn(const StandinFixture& standin) {
        // The same verifier has to go into the code request and the exchange. PKCE wants 43 to 128
        // characters; this one has 48.
        const QByteArray verifier = "verifier-0123456789-0123456789-0123456789-abcdef";
        const auto google =
            velmora::test::googleToken(standin, velmora::test::googleCode(standin, verifier), verifier);
        const auto reply = velmora::test::convertGoogleToken(
            standin, google.json()[QStringLiteral("access_token")].toString());
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return pair(reply);
    }
    // Client id and secret come from the run passed in, so a token issued by one run can be
    // presented with another run's client.
    static StandinFixture::Reply refresh(const StandinFixture& standin, const QString& token) {
        const QJsonObject body{
            {QStringLiteral("client_id"), standin.setting(QStringLiteral("api/clientId.2"))},
            {QStringLiteral("client_secret"), standin.setting(QStringLiteral("api/clientSecret.2"))},
            {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("refresh_token"), token}};
        return standin.post(QUrl(standin.api() + QStringLiteral("auth/token/")), QJsonDocument(body).toJson(),
                            {{"Content-Type", "application/json"}, {"Velmora-DeviceCamera", "true"}});
    }
    // The token travels in XAuthorization, not in the standard Authorization header.
    static StandinFixture::Reply setWallet(const StandinFixture& standin, const QString& token,
                                           const QString& wallet) {
        return standin.request(
            "PUT", QUrl(standin.api() + QStringLiteral("user/edit/")),
            QJsonDocument(QJsonObject{{QStringLiteral("wallet_address"), wallet}}).toJson(),
            {{"Content-Type", "application/json"}, {"XAuthorization", "Bearer " + token.toUtf8()}});
    }
};

// The first run prepares two sessions: the access token of `expired` is made to run out, and
// `live` comes from refreshing it. The second run must tell them apart, with 200 for one and 401
// for the other.
TEST_F(StateDirTest, ASignedInSessionOutlivesARestartWithItsUserLikesAndExpiry) {
    ASSERT_TRUE(root.isValid());
    Pair expired, live;
    QJsonObject user;
    {
        // A loose umask: the kept file must still be the user's alone.
        const mode_t before = ::umask(022);
        // The mask belongs to the process and is inherited by its children, so the run has to
        // start between the two umask calls. Under 022 a file created with 0666 would end up as
        // 0644, readable by everyone.
        StandinFixture first(arguments());
        ::umask(before);
        // The old mask is back by now, so a failure that leaves the test here does not pass 022 on
        // to later tests.
        ASSERT_TRUE(first.started());
        expired = signIn(first);
        // Expiry comes before the refresh: `live` is issued afterwards and is not touched by it.
        first.expireIssuedTokens();
        ASSERT_EQ(first.apiGet(QStringLiteral("user/"), expired.access).status, 401);
        const auto renewed = refresh(first, expired.refresh);
        ASSERT_EQ(renewed.status, 200);
        live = pair(renewed);
        ASSERT_EQ(setWallet(first, live.access, QStringLiteral("0xfeed")).status, 200);
        // 120 is liked before 105, so newest first means 105, then 120; the check of the closet
        // after the restart relies on this order.
        ASSERT_EQ(first.apiGet(QStringLiteral("products/120/like"), live.access).status, 200);
        ASSERT_EQ(first.apiGet(QStringLiteral("products/105/like"), live.access).status, 200);
        // Read after the wallet edit, so the copy compared after the restart includes the new
        // address.
        const auto me = first.apiGet(QStringLiteral("user/"), live.access);
        ASSERT_EQ(me.status, 200);
        user = me.json().object();
        ASSERT_TRUE(first.stop());
    }
    // On Unix Qt reports the owner's bits and also, as the User flags, what the current user may
    // do, hence the pairs. Comparing for equality makes a single group or other bit fail: the
    // folder has to be 0700.
    EXPECT_EQ(QFileInfo(folder()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                     QFileDevice::WriteUser | QFileDevice::ExeUser);
    // The same pairs without the execute bit: 0600.
    EXPECT_EQ(QFileInfo(stateFile()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadUser | QFileDevice::WriteUser);

    StandinFixture second(arguments());
    ASSERT_TRUE(second.started());
    ASSERT_NE(second.api(), QString()) << "a new run";
    const auto me = second.apiGet(QStringLiteral("user/"), live.access);
    ASSERT_EQ(me.status, 200) << me.body.toStdString();
    const QJsonObject again = me.json().object();
    for (const char* key : {"id", "email", "wallet_address", "date_joined"})
        EXPECT_EQ(again[QLatin1String(key)], user[QLatin1String(key)]) << key;
    // The loop would also pass if both runs had lost the address; the literal value shows that the
    // edit itself was kept.
    EXPECT_EQ(again[QStringLiteral("wallet_address")], QStringLiteral("0xfeed"));

    const QJsonArray liked = second.apiGet(QStringLiteral("products/closet/"), live.access)
                                 .json()[QStringLiteral("items")]
                                 .toArray();
    ASSERT_EQ(liked.size(), 2);
    EXPECT_EQ(liked[0][QStringLiteral("id")], 105) << "newest like first, as before the restart";

    EXPECT_EQ(second.apiGet(QStringLiteral("user/"), expired.access).status, 401)
        << "an access token expired before the restart stays expired";
    // The application refreshes with the new run's client (its velmora.conf is written anew).
    const auto renewed = refresh(second, expired.refresh);
    // This refresh token was already used once in the first run, so it has to stay valid after use
    // as well as after the restart.
    ASSERT_EQ(renewed.status, 200) << renewed.body.toStdString();
    EXPECT_EQ(second.apiGet(QStringLiteral("user/"), pair(renewed).access).json()[QStringLiteral("id")],
              user[QStringLiteral("id")]);
    // Signing in again with the same account finds the same user.
    EXPECT_EQ(second.apiGet(QStringLiteral("user/"), signIn(second).access).json()[QStringLiteral("id")],
              user[QStringLiteral("id")]);
}

TEST_F(StateDirTest, WithoutTheOptionNothingOutlivesTheRun) {
    QString access;
    {
        StandinFixture first;
        ASSERT_TRUE(first.started());
        access = signIn(first).access;
        // Shows that the token worked in its own run; otherwise an empty token from a failed
        // sign-in would also meet the 401 below.
        ASSERT_EQ(first.apiGet(QStringLiteral("user/"), access).status, 200);
    }
    StandinFixture second;
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.apiGet(QStringLiteral("user/"), access).status, 401);
}

// Each damage takes three runs: the first writes a good file, the second starts on the damaged
// one, and the third starts on what the second left behind.
TEST_F(StateDirTest, ADamagedStateFileIsSetAsideWithALineAndItsTokensAreRefused) {
    ASSERT_TRUE(root.isValid());
    // Each damage on a file a first run wrote.
    const QList<std::pair<const char*, std::function<QByteArray(const QByteArray&)>>> damages{
        {"cut short", [](const QByteArray& good) { return good.left(good.size() / 2); }},
        {"not JSON", [](const QByteArray&) { return QByteArray("\x01\x02 not json"); }},
        {"a list", [](const QByteArray&) { return QByteArray("[]"); }},
        {"a token of no user",
         [](const QByteArray& good) {
             // The JSON stays well formed and the tokens stay in place; only the users they refer
             // to are gone.
             QJsonObject o = QJsonDocument::fromJson(good).object();
             o[QStringLiteral("users")] = QJsonArray();
             return QJsonDocument(o).toJson();
         }},
        {"an unknown version",
         [](const QByteArray& good) {
             // Everything else stays as the first run wrote it, so a refusal can only come from
             // the version.
             QJsonObject o = QJsonDocument::fromJson(good).object();
             o[QStringLiteral("version")] = 99;
             return QJsonDocument(o).toJson();
         }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        // The round before leaves the file of its third run, which the first run would otherwise
        // load. In the first round there is nothing to remove, and the result is ignored.
        QFile::remove(stateFile());
        QString access;
        {
            StandinFixture first(arguments());
            ASSERT_TRUE(first.started());
            access = signIn(first).access;
            ASSERT_TRUE(first.stop());
        }
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray damaged = damage(file.readAll());
        // Emptied before writing, as a short replacement such as [] would otherwise leave the rest
        // of the old text behind it.
        ASSERT_TRUE(file.resize(0));
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(damaged), damaged.size());
        // Closing flushes QFile's buffer, so the second run reads the damaged bytes in full.
        file.close();

        StandinFixture second(arguments());
        ASSERT_TRUE(second.started()) << "a damaged state file does not stop the start";
        EXPECT_EQ(second.apiGet(QStringLiteral("user/"), access).status, 401);
        // The guest's 200 shows that the 401 above concerns the old session and is not a server
        // refusing everyone.
        EXPECT_EQ(second.apiGet(QStringLiteral("user/"), second.guestAccessToken()).status, 200);
        // The new run keeps what it issues over the damaged file.
        const QString fresh = signIn(second).access;
        // Stopped before its error output is read and before the third run opens the same folder.
        ASSERT_TRUE(second.stop());
        const QString errors = QString::fromUtf8(second.errorOutput());
        EXPECT_TRUE(errors.contains(QStringLiteral("the state file %1 is damaged").arg(stateFile())))
            << errors.toStdString();

        StandinFixture third(arguments());
        ASSERT_TRUE(third.started());
        EXPECT_EQ(third.apiGet(QStringLiteral("user/"), fresh).status, 200);
        ASSERT_TRUE(third.stop());
        // No complaint this time: the second run replaced the damaged file with one that loads.
        EXPECT_EQ(third.errorOutput(), QByteArray());
    }
}

} // namespace
