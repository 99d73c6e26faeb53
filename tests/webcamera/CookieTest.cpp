#include "WebCameraFixture.h"

#include "app/webcamera/WebViewCookies.h"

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

} // namespace
} // namespace velmora::test
