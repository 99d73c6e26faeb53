#include "WebCameraFixture.h"

#include "app/webcamera/WebViewCookies.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace velmora::test {
namespace {

// Log lines with the operation that wrote them, next to the fixture's own record.
class PageLoadingTest : public WebCameraTest {
protected:
    void SetUp() override {
        WebCameraTest::SetUp();
        auto fixtureLog = WebCameraHooks::shared().log;
        WebCameraHooks::shared().log = [this, fixtureLog](WebCameraHooks::LogStatus status,
                                                          const QObject* caller, int line,
                                                          const char* function, const QString& message) {
            byFunction.append(QString::fromUtf8(function) + " | " + message);
            fixtureLog(status, caller, line, function, message);
        };
    }
    QStringList byFunction;
};

// A failure before any response and one after it are told apart, a page that never answers fails after its
// time-out, and each is followed by a reload that shows the page.
TEST_F(PageLoadingTest, FailuresAreToldApartAndEachEndsInAReload) {
    struct Row {
        const char* name;
        QJsonObject fault;
        const char* logged; // start of the line "function | message"
        int loadTimeoutMs;
    };
    const QString path = QUrl(standin.page()).path();
    // The time-out follows the build: under the sanitizers a first answer can take longer than 3 s. The
    // rows that are not about the time-out give the page long enough for a loaded machine's answer.
    const int loadTimeoutMs = scaledTimeout(3000);
    const int generousTimeoutMs = scaledTimeout(30000);
    const Row rows[] = {
        {"error status after a response",
         {{"path", path}, {"status", 500}, {"body", "down"}, {"count", 1}},
         "webView(_:didFail:withError:) | 🌎 error: ",
         generousTimeoutMs},
        {"connection closed without an answer",
         {{"path", path}, {"drop", true}, {"count", 1}},
         "webView(_:didFailProvisionalNavigation:withError:) | ",
         generousTimeoutMs},
        {"no answer within the time-out",
         {{"path", path}, {"status", 200}, {"delayMs", 5 * loadTimeoutMs}, {"count", 1}},
         "webView(_:didFailProvisionalNavigation:withError:) | The request timed out.",
         loadTimeoutMs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        byFunction.clear();
        standin.scriptFault(row.fault);
        const int before = pageRequests();
        makeView();
        view->setLoadTimeout(row.loadTimeoutMs);
        ASSERT_TRUE(waitFor([&] { return !byFunction.filter(row.logged).isEmpty(); }, pageTimeoutMs))
            << byFunction.join('\n').toStdString();
        // Told as the one kind only.
        const QString other = QString(row.logged).startsWith("webView(_:didFail:")
                                  ? "webView(_:didFailProvisionalNavigation:withError:)"
                                  : "webView(_:didFail:withError:)";
        EXPECT_TRUE(byFunction.filter(other).isEmpty()) << byFunction.join('\n').toStdString();
        ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded(); }, pageTimeoutMs));
        EXPECT_GE(pageRequests(), before + 2);
        delete view;
        view = nullptr;
    }
}

// A new page load brings the window that shows the page to the front.
TEST_F(PageLoadingTest, ALoadBringsThePagesWindowToTheFront) {
    startAndWaitForPage();
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window->isMinimized());
    view->reloadWithoutClean();
    EXPECT_TRUE(waitFor([&] { return !window->isMinimized(); }, pageTimeoutMs));
    EXPECT_TRUE(window->isVisible());
}

// "Reload Camera Page" loads the page from its origin, past the HTTP cache.
TEST_F(PageLoadingTest, AReloadBypassesTheCache) {
    startAndWaitForPage();
    const int before = pageRequests();
    view->reloadWithoutClean();
    ASSERT_TRUE(waitFor([&] { return pageRequests() > before; }, pageTimeoutMs));
    const QJsonArray requests = standin.requestsTo(QUrl(standin.page()).path());
    const QJsonObject headers = requests.last().toObject().value("headers").toObject();
    QString cacheControl;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare("Cache-Control", Qt::CaseInsensitive) == 0)
            cacheControl = it.value().toString();
    EXPECT_EQ(cacheControl, "no-cache");
}

// The reload takes the page's script past the cache as well: a script a plain load takes from the cache is
// asked for again, past the cache, by "Reload Camera Page".
TEST_F(PageLoadingTest, AReloadFetchesThePagesScriptAgain) {
    standin.changeSettings({{"cacheablePageScript", true}});
    const QString script = QUrl(standin.page()).path() + "camera.js";
    const auto scriptRequests = [&] { return int(standin.requestsTo(script).size()); };
    startAndWaitForPage();
    const int first = scriptRequests();
    ASSERT_GE(first, 1);

    // The script is kept: loading the page again the plain way does not ask for it.
    QSignalSpy loaded(view->pageView(), &QWebEngineView::loadFinished);
    int pages = pageRequests();
    view->pageView()->load(view->pageView()->url());
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }, pageTimeoutMs));
    ASSERT_GT(pageRequests(), pages);
    ASSERT_EQ(scriptRequests(), first) << "the stand-in's script was not kept by the cache";

    // As the menu item does it: the wipe, the curtain and the reload.
    pages = pageRequests();
    view->clean();
    view->reloadWithoutClean();
    ASSERT_TRUE(waitFor([&] { return scriptRequests() > first; }, pageTimeoutMs));
    EXPECT_GT(pageRequests(), pages);
    const QJsonObject headers = standin.requestsTo(script).last().toObject().value("headers").toObject();
    QString cacheControl;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare("Cache-Control", Qt::CaseInsensitive) == 0)
            cacheControl = it.value().toString();
    EXPECT_EQ(cacheControl, "no-cache");
    ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded(); }, pageTimeoutMs));
}

// The curtain over a loading page shows the application's loading animation.
TEST_F(PageLoadingTest, TheCurtainShowsTheLoadingAnimation) {
    makeView();
    ASSERT_TRUE(waitFor([&] { return view->progressView() != nullptr; }, pageTimeoutMs));
    auto* label = qobject_cast<QLabel*>(view->progressView());
    ASSERT_TRUE(label && label->movie());
    EXPECT_EQ(label->movie()->fileName(), ":/app/Lookloading.gif");
    EXPECT_EQ(label->movie()->state(), QMovie::Running);
    EXPECT_EQ(label->size(), QSize(150, 150));
}

// The page keeps its reference width when the view is resized, not only at load.
TEST_F(PageLoadingTest, ResizingTheViewZoomsThePageAgain) {
    makeView(QSize(1000, 600));
    ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded(); }, pageTimeoutMs));
    EXPECT_DOUBLE_EQ(view->pageView()->zoomFactor(), 1000.0 / 1280.0);
    view->QWidget::resize(640, 600);
    EXPECT_DOUBLE_EQ(view->pageView()->zoomFactor(), 640.0 / 1280.0);
    view->QWidget::resize(1920, 600);
    EXPECT_DOUBLE_EQ(view->pageView()->zoomFactor(), 1920.0 / 1280.0);
}

// A wipe says what it removed, and nothing when there was nothing.
TEST_F(PageLoadingTest, AWipeLogsOnlyWhatItRemoved) {
    startAndWaitForPage();
    const auto wipeLines = [&] { return byFunction.filter("clean() | WKWebsiteDataStore record deleted"); };
    // Whatever the page held is wiped first, until the view's cookie list is empty.
    view->clean();
    auto heldCookies = [&] {
        std::optional<int> held;
        view->cookies()->cookiesMatchingDomain("127.0.0.1",
                                               [&](const QVariantMap& found) { held = found.size(); });
        waitFor([&] { return held.has_value(); });
        return held.value_or(-1);
    };
    ASSERT_TRUE(waitFor([&] { return heldCookies() == 0; }, pageTimeoutMs));
    byFunction.clear();
    view->clean();
    EXPECT_TRUE(wipeLines().isEmpty()) << byFunction.join('\n').toStdString();
    // The wipe reaches the engine's cookies on the browser's road and the page's cookie on the renderer's: on
    // a busy machine the page's cookie can come first and be wiped. One set on the wipe's road follows it.
    view->pageView()->page()->profile()->cookieStore()->setCookie(QNetworkCookie("afterTheWipe", "1"),
                                                                  QUrl(QStringLiteral("http://127.0.0.1/")));
    ASSERT_TRUE(waitFor([&] { return heldCookies() == 1; }, pageTimeoutMs));

    js("document.cookie = 'visits=1; path=/'; true");
    ASSERT_TRUE(waitFor(
        [&] {
            return platform::UserDefaults::standard().object("cookies127.0.0.1").toMap().contains("visits");
        },
        pageTimeoutMs));
    view->clean();
    EXPECT_EQ(wipeLines().size(), 1) << byFunction.join('\n').toStdString();
    EXPECT_TRUE(wipeLines().first().contains("127.0.0.1"));
}

} // namespace
} // namespace velmora::test
