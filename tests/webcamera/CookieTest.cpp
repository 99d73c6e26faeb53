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
    EXPECT_EQ(js("window.cookieAtLoad").toString(), QString());
    const QString key = QStringLiteral("cookies127.0.0.1");
    ASSERT_TRUE(waitFor(
        [&] {
            const QVariantMap stored = platform::UserDefaults::standard().object(key).toMap();
            return stored.contains("visits") && stored.contains("kept");
        },
        pageTimeoutMs));
    const QVariantMap stored = platform::UserDefaults::standard().object(key).toMap();
    EXPECT_EQ(stored.value("visits").toMap().value("Value"), QVariant(QStringLiteral("1")));

    // Restart: a new view with a new engine profile on the same storage.
    delete window;
    window = nullptr;
    posted.clear();
    startAndWaitForPage();
    EXPECT_EQ(js("window.cookieAtLoad").toString(), QStringLiteral("kept=1; visits=1"));

    // A wipe removes the engine's cookies; the stored copy brings them back on the next load.
    view->clean();
    ASSERT_TRUE(waitFor([&] { return js("document.cookie").toString().isEmpty(); }, pageTimeoutMs));
    posted.clear();
    view->reloadWithoutClean();
    ASSERT_TRUE(waitFor([&] { return count("setFirstProductAsSelectedNotification") > 0; }, pageTimeoutMs));
    EXPECT_EQ(js("window.cookieAtLoad").toString(), QStringLiteral("kept=2; visits=2"))
        << js("document.cookie + ' / ' + typeof window.cookieAtLoad + ' / ' + location.href")
               .toString()
               .toStdString();
}

} // namespace
} // namespace velmora::test
