#include "WebCameraFixture.h"

#include "app/webcamera/WebViewCookies.h"

#include <QDir>
#include <QNetworkCookie>
#include <QWebEngineProfile>
#include <cmath>

namespace velmora::test {
namespace {

TEST(WebCameraCookies, ACookieBelongsToItsHostAndItsSubdomainsOnly) {
    struct Row {
        const char* domain;
        const char* host;
        bool belongs;
    };
    const Row rows[] = {
        {"camera.example.com", "camera.example.com", true},
        {".camera.example.com", "camera.example.com", true},
        {"eu.camera.example.com", "camera.example.com", true},
        {".example.com", "camera.example.com", false}, // a parent domain
        {"evilcamera.example.com", "camera.example.com", false},
        {"camera.example.com.evil.net", "camera.example.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(WebViewCookies::belongsToHost(r.domain, r.host), r.belongs) << r.domain << " / " << r.host;
}

TEST_F(WebCameraTest, ThePagesCookiesOutliveARestartAndAWipe) {
    startAndWaitForPage();
    const QString path = QUrl(standin.page()).path();
    auto cookieOfLastPageRequest = [&] {
        const QJsonArray requests = standin.requestsTo(path);
        if (requests.isEmpty())
            return QString();
        const QJsonObject headers = requests.last().toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.key().compare("cookie", Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QString();
    };
    EXPECT_EQ(cookieOfLastPageRequest(), QString());
    // The page keeps a session cookie and one that lasts a day.
    js("document.cookie = 'visits=1; path=/'; document.cookie = 'kept=1; path=/; max-age=86400'; true");
    const QString key = QStringLiteral("cookies127.0.0.1");
    ASSERT_TRUE(waitFor(
        [&] {
            const QVariantMap stored = platform::UserDefaults::standard().object(key).toMap();
            return stored.contains("visits") && stored.contains("kept");
        },
        pageTimeoutMs));
    const QVariantMap stored = platform::UserDefaults::standard().object(key).toMap();
    EXPECT_EQ(stored.value("visits").toMap().value("Value"), QVariant(QStringLiteral("1")));
    // Values are kept, never logged.
    EXPECT_TRUE(logs.filter("visits=1").isEmpty());

    // Restart: a new view with a new engine profile on the same storage; the page's first request
    // carries both cookies.
    delete window;
    window = nullptr;
    posted.clear();
    startAndWaitForPage();
    EXPECT_EQ(cookieOfLastPageRequest(), QStringLiteral("kept=1; visits=1"));

    // A wipe removes the engine's cookies; the stored copy brings them back on the next load.
    view->clean();
    ASSERT_TRUE(waitFor([&] { return js("document.cookie").toString().isEmpty(); }, pageTimeoutMs));
    const int before = standin.requestsTo(path).size();
    view->reloadWithoutClean();
    ASSERT_TRUE(waitFor([&] { return standin.requestsTo(path).size() == before + 1; }, pageTimeoutMs));
    EXPECT_EQ(cookieOfLastPageRequest(), QStringLiteral("kept=1; visits=1"));
}

// A wipe also empties what the page stored: a value in its local storage outlives a reload, not a wipe.
TEST_F(WebCameraTest, AWipeEmptiesThePagesStorage) {
    startAndWaitForPage();
    ASSERT_TRUE(
        js("localStorage.setItem('lastLook', 'coat'); sessionStorage.setItem('tab', '2'); true").toBool());
    auto reloadAndWait = [&] {
        const int before = pageRequests();
        js("window.beforeReload = true; true");
        view->reloadWithoutClean();
        ASSERT_TRUE(waitFor([&] { return pageRequests() == before + 1; }, pageTimeoutMs));
        ASSERT_TRUE(waitFor(
            [&] {
                return js("window.beforeReload === undefined && document.readyState === 'complete'").toBool();
            },
            pageTimeoutMs));
    };
    reloadAndWait();
    EXPECT_EQ(js("localStorage.getItem('lastLook')").toString(), "coat");

    // Something the HTTP cache holds.
    const QString cache = view->profile()->cachePath();
    QFile cached(cache + "/cached-entry");
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.close();
    view->clean();
    reloadAndWait();
    EXPECT_TRUE(js("localStorage.getItem('lastLook') === null").toBool());
    EXPECT_TRUE(js("sessionStorage.getItem('tab') === null").toBool());

    // The HTTP cache goes before the engine opens it again.
    EXPECT_TRUE(QFile::exists(WebViewCookies::cacheWipeMarker(cache)));
    delete window;
    window = nullptr;
    posted.clear();
    startAndWaitForPage();
    EXPECT_EQ(view->profile()->cachePath(), cache);
    EXPECT_FALSE(QFile::exists(cache + "/cached-entry"));
    EXPECT_FALSE(QFile::exists(WebViewCookies::cacheWipeMarker(cache)));
    // Without a wipe it stays.
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.close();
    delete window;
    window = nullptr;
    posted.clear();
    startAndWaitForPage();
    EXPECT_TRUE(QFile::exists(cache + "/cached-entry"));
}

// The copy keeps each cookie's expiry: a restored cookie expires when it would have, one whose time has
// passed is not restored, and one the page removes (a logout) leaves the copy as well.
TEST_F(WebCameraTest, RestoredCookiesKeepTheirExpiryAndRemovedOnesStayGone) {
    const QString key = QStringLiteral("cookies127.0.0.1");
    auto entry = [](const char* name, const QDateTime& expires) {
        QNetworkCookie c(name, "1");
        c.setDomain("127.0.0.1");
        c.setPath("/");
        c.setExpirationDate(expires);
        return WebViewCookies::properties(c);
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime tomorrow = now.addDays(1);
    platform::UserDefaults::standard().set(
        key, QVariantMap{{"stale", entry("stale", now.addSecs(-60))}, {"kept", entry("kept", tomorrow)}});
    startAndWaitForPage();
    const QString path = QUrl(standin.page()).path();
    auto cookieHeaderOfLastPageRequest = [&] {
        const QJsonObject headers = standin.requestsTo(path).last().toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.key().compare("cookie", Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QString();
    };
    EXPECT_EQ(cookieHeaderOfLastPageRequest(), QStringLiteral("kept=1"));
    // Restored with its date, the cookie is copied back with the same date, not as a session cookie.
    ASSERT_TRUE(waitFor(
        [&] {
            const QVariantMap stored = platform::UserDefaults::standard().object(key).toMap();
            return !stored.contains("stale") && stored.contains("kept");
        },
        pageTimeoutMs));
    const QDateTime keptUntil = QDateTime::fromString(platform::UserDefaults::standard()
                                                          .object(key)
                                                          .toMap()
                                                          .value("kept")
                                                          .toMap()
                                                          .value("Expires")
                                                          .toString(),
                                                      Qt::ISODateWithMs);
    ASSERT_TRUE(keptUntil.isValid());
    EXPECT_LE(std::abs(keptUntil.secsTo(tomorrow)), 1);

    // The page signs out: its cookie goes from the engine and from the copy, and no restore brings it back.
    js("document.cookie = 'session=abc; path=/; max-age=86400'; true");
    ASSERT_TRUE(
        waitFor([&] { return platform::UserDefaults::standard().object(key).toMap().contains("session"); },
                pageTimeoutMs));
    js("document.cookie = 'session=; path=/; max-age=0'; true");
    ASSERT_TRUE(
        waitFor([&] { return !platform::UserDefaults::standard().object(key).toMap().contains("session"); },
                pageTimeoutMs));
    const int before = standin.requestsTo(path).size();
    view->reloadWithoutClean();
    ASSERT_TRUE(waitFor([&] { return standin.requestsTo(path).size() == before + 1; }, pageTimeoutMs));
    EXPECT_EQ(cookieHeaderOfLastPageRequest(), QStringLiteral("kept=1"));
}

} // namespace
} // namespace velmora::test
