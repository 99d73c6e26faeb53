#include "app/webcamera/WebPageLoader.h"

#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/ReachabilityView.h"
#include "app/webcamera/WebCameraPage.h"
#include "app/webcamera/WebView.h"
#include "app/webcamera/WebViewCookies.h"
#include "app/webcamera/WebViewSupport.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"

#include <QPointer>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <algorithm>

namespace velmora {

using namespace webview;

namespace {
constexpr int maxReloadDelayMs = 30000;
// A page request's time-out, as the page address is requested.
constexpr int loadTimeoutMs = 60000;
// Chromium's net::ERR_ABORTED: a navigation that was cancelled or became a download.
constexpr int abortedError = -3;
} // namespace

#define WEB_LOG(status, function, message) hooks().log(status, &view_, __LINE__, function, message)

WebPageLoader::WebPageLoader(WebView& view) : view_(view) {
    reloadTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5% early, which would shorten the back-off.
    reloadTimer_.setTimerType(Qt::PreciseTimer);
    connect(&reloadTimer_, &QTimer::timeout, this, [this] {
        view_.showProgressLens();
        reloadFromOrigin();
    });
    loadTimeout_.setSingleShot(true);
    loadTimeout_.setInterval(loadTimeoutMs);
    connect(&loadTimeout_, &QTimer::timeout, this, &WebPageLoader::onLoadTimedOut);
    cookieCopyTimer_.setSingleShot(true);
    cookieCopyTimer_.setInterval(0);
    connect(&cookieCopyTimer_, &QTimer::timeout, this, [this] {
        if (!view_.url.host().isEmpty())
            view_.cookies_->writeDiskCookies(view_.url.host());
    });
}

void WebPageLoader::stop() {
    cookieCopyTimer_.stop();
    loadTimeout_.stop();
    reloadTimer_.stop();
}

void WebPageLoader::load() {
    if (view_.url.isEmpty() || !view_.webView)
        return;
    QPointer<WebView> self(&view_);
    view_.cookies_->loadDiskCookies(view_.url.host(), [self] {
        if (self && self->webView)
            self->webView->load(self->url);
    });
}

void WebPageLoader::reloadFromOrigin() {
    if (view_.url.isEmpty() || !view_.page_)
        return;
    QPointer<WebView> self(&view_);
    view_.cookies_->loadDiskCookies(view_.url.host(), [self] {
        if (!self || !self->page_)
            return;
        // The page address on show (its failed load's error page included, whose reload asks for the
        // address again): the engine's own reload past the cache, which fetches the page's scripts, styles
        // and pictures anew as well as the page.
        const QUrl shown = self->page_->url().adjusted(QUrl::RemoveFragment);
        if (shown == self->url.adjusted(QUrl::RemoveFragment)) {
            self->page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
            return;
        }
        // Nothing shown yet, or another address: a fresh load of the page address, asked for past the HTTP
        // cache. (Emptying the whole cache first once left the load without an answer in a loaded run.)
        QWebEngineHttpRequest request(self->url);
        request.setHeader("Cache-Control", "no-cache");
        request.setHeader("Pragma", "no-cache");
        self->webView->load(request);
    });
}

void WebPageLoader::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        post(contract::notification::updateWebViewHeight);
        // The window that shows the page comes to the front: the main window, or the mini-camera window
        // while that one holds the web view.
        hooks().activateApplication(view_.webView ? view_.webView->window() : view_.window());
        loadTimeout_.start();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        loadTimeout_.stop();
        reloadDelayMs_ = 1000;
        if (view_.reachabilityView)
            ReachabilityView::setIndicator(view_.reachabilityView->frontendView, true);
        WEB_LOG(Status::internalReport, "webView(_:didFinish:)",
                QStringLiteral("✅ web page finished loading"));
        view_.screenshotConfig = SnapshotConfiguration{view_.webView ? view_.webView->geometry() : QRect(),
                                                       view_.referenceWidth()};
        view_.initialWebViewFrame = view_.webView ? view_.webView->rect() : QRect();
        view_.rendererGone = false;
        view_.lastLoadFailed = false;
        view_.zoomWebPage();
        scheduleCookieCopy();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A navigation that was aborted (a download is one, so is our own stop on the time-out) is no
        // failure of the page.
        if (info.errorCode() == abortedError)
            return;
        loadTimeout_.stop();
        // An HTTP error status (a positive code) came with a response, which the view committed; the
        // engine's own errors (negative codes: no connection, no name, a certificate) ended the navigation
        // before anything was shown.
        onNavigationFailed(QStringLiteral("%1 (%2)").arg(info.errorString()).arg(info.errorCode()),
                           info.errorCode() > 0);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        loadTimeout_.stop();
        break;
    }
}

void WebPageLoader::onLoadTimedOut() {
    // The engine has no time-out of its own for a page that never answers.
    if (view_.page_)
        view_.page_->triggerAction(QWebEnginePage::Stop);
    onNavigationFailed(QStringLiteral("The request timed out. (%1 s)").arg(loadTimeout_.interval() / 1000.0),
                       false);
}

void WebPageLoader::onNavigationFailed(const QString& error, bool committed) {
    view_.lastLoadFailed = true;
    if (committed)
        Log::out({"webView(_:didFail:withError:)", error});
    else
        Log::out({"webView(_:didFailProvisionalNavigation:withError:)", error});
    if (view_.reachabilityView)
        ReachabilityView::setIndicator(view_.reachabilityView->frontendView, false);
    if (committed)
        WEB_LOG(Status::internalError, "webView(_:didFail:withError:)",
                QStringLiteral("🌎 error: %1").arg(error));
    else
        WEB_LOG(Status::internalError, "webView(_:didFailProvisionalNavigation:withError:)", error);
    view_.showProgressLens();
    scheduleReloadAfterFailure();
}

void WebPageLoader::scheduleReloadAfterFailure() {
    // One reload at a time, waiting longer after each failure so that a page that cannot load does not
    // keep the machine busy.
    if (reloadTimer_.isActive())
        return;
    reloadTimer_.start(reloadDelayMs_);
    reloadDelayMs_ = std::min(reloadDelayMs_ * 2, maxReloadDelayMs);
}

void WebPageLoader::scheduleCookieCopy() {
    if (!view_.url.host().isEmpty())
        cookieCopyTimer_.start();
}

} // namespace velmora
