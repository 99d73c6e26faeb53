#include "WebCameraFixture.h"

#include "app/shared/SnapLensWebObject.h"
#include "app/webcamera/ReachabilityView.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace velmora::test {
namespace {

TEST_F(WebCameraTest, LensReportsAreTakenOnlyAsJsonTextAndAbortReportsReloadThePage) {
    startAndWaitForPage();
    WebViewTestAccess::setLensId(*view, QStringLiteral("lens-crimson"));
    // An object instead of JSON text decodes nothing; a broken record neither.
    js("window.webkit.messageHandlers.getLensInfoHandler.postMessage({ id: 'lens-blue' }); true");
    js("window.webkit.messageHandlers.getLensInfoHandler.postMessage('{\"id\": 123}'); true");
    ASSERT_TRUE(waitFor([&] { return logs.filter("getLensInfoHandler").size() == 2; }, pageTimeoutMs));
    ASSERT_TRUE(
        waitFor([&] { return logs.filter("typeMismatch(String, \"id\")").size() == 1; }, pageTimeoutMs));
    EXPECT_EQ(view->lensId(), QStringLiteral("lens-crimson"));
    EXPECT_EQ(count("enableVelmoraLook"), 0);

    // An error report without the words reloads nothing; with them, in any case, the page reloads.
    listenToWindowEvents();
    const int requests = pageRequests();
    js("window.webkit.messageHandlers.debugSwiftHandler.postMessage('camera failed'); true");
    ASSERT_TRUE(
        waitFor([&] { return logs.filter("🥶 web error: camera failed").size() == 1; }, pageTimeoutMs));
    EXPECT_EQ(pageRequests(), requests);
    posted.clear();
    js("window.webkit.messageHandlers.debugSwiftHandler.postMessage('The operation WAS ABORTED'); true");
    ASSERT_TRUE(waitFor([&] { return pageRequests() == requests + 1; }, pageTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return count("setFirstProductAsSelectedNotification") == 1; }, pageTimeoutMs));
    // The reloaded page asks for its lens again: the last one goes back on.
    ASSERT_TRUE(waitFor([&] { return js("window.velmoraStandin.worn").toString() == "lens-crimson"; },
                        pageTimeoutMs));
}

TEST_F(WebCameraTest, LinksOpenInTheBrowserAndThePageStays) {
    startAndWaitForPage();
    const QUrl page = view->pageView()->url();
    js("var a = document.createElement('a'); a.href = 'https://example.invalid/help'; a.textContent = 'help';"
       "document.body.appendChild(a); a.click(); true");
    js("window.open('mailto:help@example.invalid'); window.open('file:///etc/passwd'); "
       "window.open('javascript:alert(1)'); true");
    ASSERT_TRUE(waitFor([&] { return openedOutside.size() == 2; }, pageTimeoutMs));
    EXPECT_EQ(openedOutside, (QStringList{"https://example.invalid/help", "mailto:help@example.invalid"}));
    // Give the engine the chance to act on the refused ones before looking.
    js("true");
    EXPECT_EQ(openedOutside.size(), 2);
    EXPECT_EQ(view->pageView()->url(), page);
}

TEST_F(WebCameraTest, MessagesFromAnotherPageAreIgnored) {
    CameraPageServer other;
    other.listen();
    startAndWaitForPage();
    posted.clear();
    // A form on the page takes it elsewhere; that page speaks the protocol too, but is not the camera page.
    js(QStringLiteral("var f = document.createElement('form'); f.method = 'GET'; f.action = '%1';"
                      "document.body.appendChild(f); f.submit(); true")
           .arg(other.address()));
    ASSERT_TRUE(
        waitFor([&] { return logs.filter("ignored getAllLensesHandler").size() == 1; }, pageTimeoutMs));
    EXPECT_EQ(count("setFirstProductAsSelectedNotification"), 0);
}

struct ClientIdRow {
    const char* name;
    std::optional<QString> clientId;
};

void PrintTo(const ClientIdRow& row, std::ostream* out) {
    *out << row.name;
}

class WebCameraClientIdTest : public WebCameraTest, public ::testing::WithParamInterface<ClientIdRow> {};

TEST_P(WebCameraClientIdTest, WithoutAUsableClientIdentifierNothingIsLoaded) {
    auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    if (GetParam().clientId)
        suite->set("webRtcClientId", *GetParam().clientId);
    else
        suite->removeObject("webRtcClientId");
    makeView();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->pageUrl().isEmpty());
    EXPECT_EQ(view->curtainView(), nullptr);
    SnapLensWebObject lens;
    lens.id = "lens-crimson";
    platform::NotificationCenter::defaultCenter().post("applyLensNotification", lens);
    EXPECT_FALSE(view->applyingLens());
    EXPECT_TRUE(distributed.isEmpty());
    EXPECT_EQ(pageRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WebCameraClientIdTest,
    ::testing::Values(ClientIdRow{"absent", std::nullopt},
                      ClientIdRow{"notAUuid", QStringLiteral("client-7")},
                      ClientIdRow{"injected",
                                  QStringLiteral("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e&isArm=true")},
                      ClientIdRow{"braced", QStringLiteral("{4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e}")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebCameraTest, AFailedLoadIsRetriedLaterAndLaterAndTheStripFollows) {
    // A port that drops every connection unanswered, until the page comes up on it. It stays ours all the
    // time: a freed port could be taken by a test running beside this one.
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    const quint16 port = refusing.serverPort();
    QObject::connect(&refusing, &QTcpServer::newConnection, &refusing, [&] {
        while (QTcpSocket* socket = refusing.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    platform::AppConfig::shared().setValue(platform::config::webcameraPageAddress,
                                           QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QList<qint64> failures;
    QElapsedTimer clock;
    clock.start();
    auto& h = WebCameraHooks::shared();
    h.log = [&](WebCameraHooks::LogStatus, const QObject*, int, const char* function,
                const QString& message) {
        logs.append(message);
        // A connection dropped unanswered fails before any response: a provisional failure.
        if (QLatin1String(function) == QLatin1String("webView(_:didFailProvisionalNavigation:withError:)"))
            failures.append(clock.elapsed());
    };
    makeView();
    auto* strip = new ReachabilityView(view);
    view->setReachabilityView(strip);

    ASSERT_TRUE(waitFor([&] { return failures.size() >= 3; }, pageTimeoutMs));
    EXPECT_EQ(ReachabilityView::indicatorColour(strip->frontendView), ReachabilityView::badColour());
    // 1 s, then 2 s between attempts (each gap also holds the attempt itself).
    EXPECT_GE(failures[1] - failures[0], 1000);
    EXPECT_GE(failures[2] - failures[1], 2000);
    // The curtain stays up for a limited time; each failure puts it up again, a moment after it is told.
    ASSERT_TRUE(waitFor([&] { return view->curtainView() != nullptr; }));

    CameraPageServer late;
    refusing.close();
    ASSERT_EQ(late.listen(port), port);
    ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded(); }, pageTimeoutMs));
    EXPECT_EQ(ReachabilityView::indicatorColour(strip->frontendView), ReachabilityView::goodColour());
}

TEST(WebCameraStrip, SocketStatesAreShownInTheOrderTheyCame) {
    ReachabilityView strip;
    strip.setSocketState(false);
    strip.setSocketState(true);
    ASSERT_TRUE(waitFor([&] {
        return ReachabilityView::indicatorColour(strip.socketView) == ReachabilityView::goodColour();
    }));
    strip.setSocketState(false);
    ASSERT_TRUE(waitFor([&] {
        return ReachabilityView::indicatorColour(strip.socketView) == ReachabilityView::badColour();
    }));
}

} // namespace
} // namespace velmora::test
