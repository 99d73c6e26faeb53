/*
 * Checks what the session and the cache keep from one run of an application to the next, and what
 * they drop. A run is a fresh set of objects over the same settings file and secret store, so in
 * the restart case leaving a scope stands for quitting. The cases cover a first start amid a
 * former user's leftovers, a restart as a signed-in user followed by sign-out, and cache entries
 * that can't be decoded.
 */
#include "app/core/rest/Cacher.h"
#include "app/core/rest/DefaultsReaders.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_rest/RestFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velmora;
using namespace velmora::test;

namespace {

// One "application": its own objects over the shared files and the shared secret store.
struct Application {
    explicit Application(const QString& defaultsFile)
        : defaults(defaultsFile), locker("com.velmoracamera.test"), session(defaults, locker),
          cacher(defaults) {}
    // The order of declaration matters: session is built from defaults and locker, and cacher from
    // defaults, so these must be constructed first and destroyed last.
    platform::UserDefaults defaults;
    Locker locker;
    UserSessionManager session;
    Cacher cacher;
};

class SessionRestartTest : public RestFixture {
protected:
    // Two applications in one case get this same path, which is how the second sees what the first
    // stored.
    QString defaultsFile = platform::Folders::config() + "/SessionRestart.conf";
};

TEST_F(SessionRestartTest, FirstStartBecomesAGuestAndClearsTheUsersLeftovers) {
    QDir().mkpath(platform::Folders::documents() + "/products");
    {
        // The inner scope ends this object before the application opens the same file.
        platform::UserDefaults defaults(defaultsFile);
        defaults.set("cachedProductsKey", QByteArray("[]"));
        // The stored list names a further key, extraKey, which must disappear together with the
        // list itself.
        defaults.set("cachedProductsIDsKey", QByteArray(R"(["extraKey"])"));
        defaults.set("extraKey", true);
    }
    int avatarUpdates = 0;
    QObject context;
    // Registered before the application is built, so that a notification posted during its start
    // is counted.
    platform::NotificationCenter::defaultCenter().addObserver("avatarUpdate", &context,
                                                              [&](const auto&) { ++avatarUpdates; });

    Application app(defaultsFile);
    EXPECT_EQ(app.session.accessToken(), guestAccess);
    EXPECT_EQ(app.session.refreshToken(), guestRefresh);
    EXPECT_FALSE(app.session.realUser());
    EXPECT_EQ(avatarUpdates, 1);
    EXPECT_FALSE(QDir(platform::Folders::documents() + "/products").exists());
    for (const char* key : {"cachedProductsKey", "cachedProductsIDsKey", "extraKey"})
        EXPECT_FALSE(app.defaults.contains(key)) << key;
    // A guest has the stored word "none"; a missing entry would read as empty here and fail.
    EXPECT_EQ(app.locker.get("loginTypeKey").value_or(""), "none");
    const auto expiry = accessTokenExpireDate(app.defaults);
    ASSERT_TRUE(expiry);
    // 315360000 seconds are 3650 days of 86400 seconds. The tolerance of 60 seconds covers the
    // time between storing the date and this check.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(*expiry), 315360000.0, 60);
    EXPECT_EQ(app.session.userEmail(), "guest@velmora.test");
}

TEST_F(SessionRestartTest, SessionCacheAndIdentitySurviveARestart) {
    {
        Application first(defaultsFile);
        first.session.setTokens(
            TokenConvertModel{"UserAccess0123456789", 3600, "Bearer", "s", "UserRefresh0123456789"});
        // The second run must give these back as the user's mail and name. After the sign-out,
        // with the type at "none", the mail is the guest's again although emailGoogle is still
        // stored.
        first.locker.set("loginTypeKey", "GOOGLE");
        first.locker.set("emailGoogle", "ann@velmora.test");
        first.locker.set("fullNameGoogle", "Ann Example");
        CurrentUserModel user;
        user.id = 42;
        user.email = "ann@velmora.test";
        first.cacher.saveItem(std::optional<QList<CurrentUserModel>>(QList<CurrentUserModel>{user}),
                              "cachedUsers");
    }
    // Tokens never lie in the settings file in clear.
    QFile file(defaultsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("UserAccess0123456789"));
    EXPECT_FALSE(text.contains("UserRefresh0123456789"));

    // This start finds a stored pair, so the guest tokens must not replace it as they fill the gap
    // on a first start.
    Application second(defaultsFile);
    EXPECT_EQ(second.session.accessToken(), "UserAccess0123456789");
    EXPECT_EQ(second.session.refreshToken(), "UserRefresh0123456789");
    EXPECT_TRUE(second.session.realUser());
    EXPECT_TRUE(second.defaults.boolForKey("login"));
    EXPECT_EQ(second.session.userEmail(), "ann@velmora.test");
    EXPECT_EQ(second.session.userFullName(), "Ann Example");
    auto users = second.cacher.getItem<QList<CurrentUserModel>>("cachedUsers");
    ASSERT_TRUE(users);
    ASSERT_EQ(users->size(), 1);
    EXPECT_EQ(users->first().id, 42);

    // Sign-out: the four session keys go, "login" stays, the identity's other items stay.
    second.session.clearTokens();
    for (const char* key : {"accessTokenExpireDate", "realUser"})
        EXPECT_FALSE(second.defaults.contains(key)) << key;
    EXPECT_TRUE(second.defaults.contains("login"));
    EXPECT_EQ(second.locker.get("loginTypeKey").value_or(""), "none");
    EXPECT_EQ(second.locker.get("emailGoogle").value_or(""), "ann@velmora.test");
    EXPECT_TRUE(second.session.realUser()); // only logout turns it off
    // The mail is the guest's again while realUser is still true, so neither can be derived from
    // the other.
    EXPECT_EQ(second.session.userEmail(), "guest@velmora.test");
}

TEST_F(SessionRestartTest, CacheReadsOnlyWhatDecodes) {
    platform::UserDefaults defaults(defaultsFile);
    Cacher cacher(defaults);
    cacher.saveItem(std::optional<QStringList>(QStringList{"a", "b"}), "keys");
    cacher.saveItem(std::optional<QStringList>(), "keys"); // nothing to save keeps the value
    EXPECT_EQ(cacher.getItem<QStringList>("keys").value_or(QStringList()), (QStringList{"a", "b"}));

    // Three kinds of unusable entry follow: bytes that aren't JSON, JSON whose id has the wrong
    // type, and a value stored as a string instead of bytes. Each must read as no value, not as a
    // default object.
    defaults.set("garbage", QByteArray("\x01\x02 not json"));
    EXPECT_FALSE(cacher.getItem<QStringList>("garbage"));
    defaults.set("wrongShape", QByteArray(R"({"id": "seven"})"));
    EXPECT_FALSE(cacher.getItem<CurrentUserModel>("wrongShape"));
    defaults.set("text", QString("not data"));
    EXPECT_FALSE(cacher.getItem<QStringList>("text"));

    // The list saved under "keys" names a and b but not c. Removing by that list deletes the
    // entries it names and the list itself, and leaves c alone.
    defaults.set("a", true);
    defaults.set("b", true);
    defaults.set("c", true);
    cacher.removeItems("keys");
    EXPECT_FALSE(defaults.contains("a"));
    EXPECT_FALSE(defaults.contains("b"));
    EXPECT_FALSE(defaults.contains("keys"));
    EXPECT_TRUE(defaults.contains("c"));
    // A list that doesn't exist names nothing, so nothing may be removed.
    cacher.removeItems("nothingHere");
    EXPECT_TRUE(defaults.contains("c"));

    // The suite is a store of its own: clearAll empties the cacher's defaults and must not reach
    // into it.
    auto shared = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    shared->set("webRtcClientId", QString("client-1"));
    cacher.clearAll();
    EXPECT_TRUE(defaults.allKeys().isEmpty());
    EXPECT_EQ(shared->stringForKey("webRtcClientId"), "client-1");
}

} // namespace
