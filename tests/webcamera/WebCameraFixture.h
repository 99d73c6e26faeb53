#pragma once

#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebCameraHooks.h"
#include "app/webcamera/WebView.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QUuid>
#include <QWebEnginePage>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace velmora {
// What a test sets on the view directly, where the page would have to report it first.
struct WebViewTestAccess {
    static void setLensId(WebView& view, const QString& id) { view.lastLensId = id; }
    static void setRecordingSnapshot(WebView& view, const QImage& image) { view.imageForSampling = image; }
};
} // namespace velmora

namespace velmora::test {

// A loopback HTTP server with a camera page of the tests' own: another site that speaks the protocol too,
// or a page that comes up late.
class CameraPageServer {
public:
    CameraPageServer() {
        QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/tests/webcamera/camera-page.html"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        html_ = f.readAll();
        server_.route("/", [this](const QHttpServerRequest&) {
            ++pageRequests;
            return QHttpServerResponse("text/html", html_);
        });
        server_.route("/other.bin", [](const QHttpServerRequest&) {
            return QHttpServerResponse("application/octet-stream", QByteArray(4096, 'x'));
        });
    }
    quint16 listen(quint16 port = 0) {
        port_ = server_.listen(QHostAddress::LocalHost, port);
        return port_;
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    int pageRequests = 0;

private:
    QHttpServer server_;
    QByteArray html_;
    quint16 port_ = 0;
};

// Starts the stand-in services and the web camera view on the stand-in's camera page in a shown window,
// with the application's and the extension's notification centers on the private session bus.
class WebCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last worn lens and the page's cookies are kept in the settings and the engine's own store:
        // each case starts without.
        platform::UserDefaults::standard().removeAll();
        QDir(platform::Folders::applicationSupport() + QStringLiteral("/WebData")).removeRecursively();
        WebCameraHooks::reset();
        auto& h = WebCameraHooks::shared();
        h.extensionIsActive = [this] { return extensionActive; };
        h.openInBrowser = [this](const QString& a) { openedOutside.append(a); };
        h.showAlert = [this](const QString& text) {
            alerts.append(text);
            return true;
        };
        h.setEffectIsOn = [this](bool on) { effectIsOn = on; };
        // Analytics and the session's keychain-backed services stay out of these tests; what the view
        // tells them is recorded.
        h.trackEventWithTime = [this](const QString& e, double) { analytics.append(e); };
        h.trackEvent = [this](const QString& e) { analytics.append(e); };
        h.trackProductAnalyticsEvent = [this](const QString& e, const QVariantMap&) { analytics.append(e); };
        h.setLensId = [this](const QString& id) { analytics.append("lensId=" + id); };
        h.setCurrentProductId = [this](qint64 id) { analytics.append("product=" + QString::number(id)); };
        h.setProductUsageStart = [](double) {};
        h.clearMiniCamIsVisible = [] {};
        h.takeSessionWebView = []() -> NoScrollWebView* { return nullptr; };
        h.log = [this](WebCameraHooks::LogStatus, const QObject*, int, const char*, const QString& message) {
            logs.append(message);
            std::fprintf(stderr, "log: %s\n", qPrintable(message));
        };

        ASSERT_TRUE(platform::DistributedNotificationCenter::shared().setOwnProgram(
            platform::DistributedNotificationCenter::Program::Application));
        extensionCenter =
            std::make_unique<platform::DistributedNotificationCenter>(QDBusConnection::connectToBus(
                QString::fromStdString(TestEnvironment::busAddress()), QStringLiteral("extension-side")));
        ASSERT_TRUE(
            extensionCenter->setOwnProgram(platform::DistributedNotificationCenter::Program::Extension));
        extensionCenter->addObserver({}, nullptr, [this](const QString& name, const std::optional<QString>&) {
            distributed.append(name);
        });
        platform::NotificationCenter::defaultCenter().addObserver(
            {}, &observerContext, [this](const platform::Notification& n) { posted.append(n); });
        setClientId(QStringLiteral("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e"));
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        platform::AppConfig::shared().reload();
        ASSERT_EQ(platform::AppConfig::shared().string(platform::config::webcameraPageAddress),
                  standin.page());
        platform::AppConfig::shared().setValue(platform::config::webcameraSonomaBehaviour,
                                               QStringLiteral("false"));
    }

    void TearDown() override {
        delete window;
        platform::NotificationCenter::defaultCenter().removeObservers(&observerContext);
        WebCameraHooks::reset();
    }

    static void setClientId(const QString& id) {
        auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        suite->set(QStringLiteral("webRtcClientId"), id);
        suite->synchronize();
    }

    WebView* makeView(QSize size = QSize(960, 540)) {
        if (!window) {
            window = new QWidget;
            window->resize(size);
            window->show();
        }
        view = new WebView(window);
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        return view;
    }

    // Pages take long on a machine busy with other tests' pages: waits on the page are generous.
    static constexpr int pageTimeoutMs = 90000;

    // Loads the page and waits until it asked for its lens.
    void startAndWaitForPage() {
        makeView();
        ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded(); }, 60000));
        ASSERT_TRUE(waitFor(
            [&] { return count(QStringLiteral("setFirstProductAsSelectedNotification")) > 0; }, 60000));
    }

    // Records on the page every window event the application dispatches, with its lens identifier.
    void listenToWindowEvents() {
        js("window.seenEvents = [];"
           "['changeLens', 'changeLensForSonoma', 'removeLens', 'startRecordingVideo', 'stopRecordingVideo']"
           ".forEach(function(n) { window.addEventListener(n, function(e) {"
           "  window.seenEvents.push(e.detail ? [n, e.detail.data] : [n]); }); }); true");
    }
    QString seenEvents() { return js("JSON.stringify(window.seenEvents)").toString(); }
    // How often the camera page was requested from the stand-in.
    int pageRequests() const { return standin.requestsTo(QUrl(standin.page()).path()).size(); }

    QVariant js(const QString& script) {
        std::optional<QVariant> result;
        view->pageView()->page()->runJavaScript(script, [&](const QVariant& v) { result = v; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, pageTimeoutMs));
        return result.value_or(QVariant());
    }

    int count(const QString& name) const {
        int n = 0;
        for (const auto& p : posted)
            n += p.name == name;
        return n;
    }
    const platform::Notification* last(const QString& name) const {
        for (auto it = posted.crbegin(); it != posted.crend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    static QString screenshotPath(const QString& name) {
        QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
        return QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + name;
    }

    StandinFixture standin;
    QWidget* window = nullptr;
    WebView* view = nullptr;
    bool extensionActive = true;
    std::optional<bool> effectIsOn;
    QStringList openedOutside;
    QStringList alerts;
    QStringList logs;
    QStringList analytics;
    QStringList distributed;
    QList<platform::Notification> posted;
    QObject observerContext;
    std::unique_ptr<platform::DistributedNotificationCenter> extensionCenter;
};

} // namespace velmora::test
