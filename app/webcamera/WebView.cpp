/*
 * Hosts the web camera page and keeps three parties in step: the page, driven by script events;
 * the camera extension, told through distributed notifications; and the rest of the application,
 * reached through local notifications and the hooks. Construction builds the profile, the page and
 * the message bridge, and starts the load once a page address can be made. A pick enters through
 * applyLens, which raises the curtain, tells the extension to stop WebRTC and sends the page an
 * event; the page's later report can restart WebRTC and lowers the curtain. lastLensId is the
 * state these steps share.
 */
#include "app/webcamera/WebView.h"

#include "app/shared/SnapLensWebObject.h"
#include "app/shared/StoreProductModel.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/ReachabilityView.h"
#include "app/webcamera/WebCameraHooks.h"
#include "app/webcamera/WebCameraPage.h"
#include "app/webcamera/WebPageLoader.h"
#include "app/webcamera/WebViewCapture.h"
#include "app/webcamera/WebViewCookies.h"
#include "app/webcamera/WebViewCurtain.h"
#include "app/webcamera/WebViewSupport.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/network/VpnDetector.h"
#include "platform/systemextensions/ExtensionPresence.h"
#include "platform/webengine/ScriptMessageBridge.h"
#include "platform/webengine/WebEngineSetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <cstdio>

namespace velmora {

using namespace webview;

namespace {

// How long one lens change keeps the next from starting; applyLens stores a newer pick while this
// runs.
constexpr int applyGuardMs = 3000;

// Seconds since 1 January 2001, the analytics agent's clock.
double referenceDateNow() {
    // 978307200 is the Unix time of that date in UTC, so a moment 1000 s after it gives 1000.0.
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
}

const QString stopWebRTC = contract::distributed::stopWebRTC;
const QString restartWebRTC = contract::distributed::restartWebRTC;

} // namespace

#define WEB_LOG(status, function, message) hooks().log(status, this, __LINE__, function, message)

// The bridge is set up with these names. A new one also needs its own branch in
// userContentController, which does nothing for a name it does not know.
const QStringList& WebView::handlerNames() {
    static const QStringList names{getAllLensesHandler,  getLensInfoHandler,       debugSwiftHandler,
                                   didRemoveLensHandler, didChangeToMacbookCamera, didGetRecordedVideoUrl};
    return names;
}

WebView::WebView(QWidget* parent)
    : QWidget(parent), loader_(std::make_unique<WebPageLoader>(*this)),
      curtain_(std::make_unique<WebViewCurtain>(*this)), capture_(std::make_unique<WebViewCapture>(*this)) {
    setObjectName(QStringLiteral("webCameraView"));
    isAppleSilicon = hooks().isAppleSilicon();
    setAttribute(Qt::WA_TranslucentBackground);
    link = platform::AppConfig::shared().required(platform::config::webcameraPageAddress);

    applyGuard_.setSingleShot(true);
    applyGuard_.setInterval(applyGuardMs);
    connect(&applyGuard_, &QTimer::timeout, this, [this] {
        // The flag drops by time and not on the page's answer, so a script that fails cannot block
        // later picks.
        isApplyingLens = false;
        // The latest pick made while the guard was up is applied now instead of being lost.
        if (pendingPick_) {
            // Moved out before the call because applyLens reads the pick through a pointer and
            // sets the guard again. It may also show a modal alert, and a pick arriving meanwhile
            // would be stored into pendingPick_ under its feet.
            const platform::Notification pick = std::move(*pendingPick_);
            pendingPick_.reset();
            applyLens(&pick);
        }
    });
    // A copy of the extension that starts again while the page wears its look (after a crash, by its user
    // service) has no session, and the page reports no new look to ask for one.
    auto* extensionPresence =
        new platform::ExtensionPresence(platform::DistributedNotificationCenter::busName(
                                            platform::DistributedNotificationCenter::Program::Extension),
                                        this);
    connect(extensionPresence, &platform::ExtensionPresence::started, this, &WebView::extensionDidStart);
    // The pacing of the asks and the counting of extension starts both compare readings of this
    // clock, so restarting it later would upset both.
    clock_.start();
    pacedExtensionAsk_.setSingleShot(true);
    // A coarse timer may fire a little early, sooner than the pace.
    pacedExtensionAsk_.setTimerType(Qt::PreciseTimer);
    connect(&pacedExtensionAsk_, &QTimer::timeout, this, &WebView::askExtensionForTheLook);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(contract::notification::applyLens, this,
                       [this](const platform::Notification& n) { applyLens(&n); });
    center.addObserver(contract::notification::prepareToApplyLens, this,
                       [this](const platform::Notification& n) { prepareToApplyLens(n); });

    const QString cacheFolder = platform::Folders::caches() + QStringLiteral("/WebData");
    // Done before the profile exists, because the profile starts using this folder as soon as it
    // is made.
    WebViewCookies::removeWipedCache(cacheFolder);
    profile_ = platform::WebEngineSetup::makePersistentProfile(
        QStringLiteral("VelmoraCamera"), platform::Folders::applicationSupport() + QStringLiteral("/WebData"),
        cacheFolder, this);
    cookies_ = new WebViewCookies(profile_, platform::UserDefaults::standard(), this);
    // A burst of new cookies ends in one copy to disk: each signal restarts the loader's
    // single-shot timer of 0 ms, which fires once control is back in the event loop.
    connect(cookies_, &WebViewCookies::cookieAdded, loader_.get(), &WebPageLoader::scheduleCookieCopy);
    connect(profile_, &QWebEngineProfile::downloadRequested, capture_.get(),
            &WebViewCapture::onDownloadRequested);

    // Comes last because it builds the page on profile_ and may start a load, which restores
    // cookies through cookies_ first.
    setupWebView();
}

WebView::~WebView() {
    // The observers capture this, so they go first and no notification can run them during the
    // teardown.
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // The cookie store lives as long as the profile, a child that goes after this body: its signals must
    // not reach a view that is half destroyed.
    loader_->stop();
    disconnect(profile_, nullptr, this, nullptr);
    disconnect(profile_, nullptr, capture_.get(), nullptr);
    delete cookies_; // with its connections to the store and its pending restores
    cookies_ = nullptr;
    // The page must go before its profile.
    delete webView.data();
    delete page_;
}

NoScrollWebView* WebView::pageView() const {
    return webView;
}

void WebView::setReachabilityView(ReachabilityView* strip) {
    reachabilityView = strip;
}

// Builds the web view, page and bridge, then loads only if the link, the shared settings and a
// proper client identifier are all present. On an early return during construction url stays
// empty, and the loader's load and reloadFromOrigin do nothing for an empty url, so later reload
// calls are harmless.
void WebView::setupWebView() {
    for (NoScrollWebView* old : findChildren<NoScrollWebView*>(Qt::FindDirectChildrenOnly))
        old->setParent(nullptr);

    auto* view = new NoScrollWebView(this);
    view->setObjectName(QStringLiteral("noScrollWebView"));
    page_ = new WebCameraPage(profile_, view);
    page_->setBackgroundColor(Qt::transparent);
    view->setPage(page_);
    // Made before the load starts, so that messages from the first document already have a
    // receiver. As a child of the page, which is itself a child of the web view, it goes when they
    // go.
    bridge_ = new platform::ScriptMessageBridge(page_, handlerNames(), page_);
    connect(
        bridge_, &platform::ScriptMessageBridge::messageReceived, this,
        [this](const QString& name, const QVariant& body) {
            // Only the camera page itself speaks to us, never a page it was navigated to.
            if (page_ && page_->isPageOrigin(page_->url()))
                userContentController(name, body);
            else
                WEB_LOG(
                    Status::internalWarning, "userContentController(_:didReceive:)",
                    QStringLiteral("⛔️ ignored %1 from a page that is not the camera page").arg(name));
        });
    connect(page_, &QWebEnginePage::loadingChanged, loader_.get(), &WebPageLoader::onLoadingChanged);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        // Nothing is reloaded here; the loader clears the flag when a load next succeeds.
        rendererGone = true;
        Log::out({"webViewWebContentProcessDidTerminate(_:)"});
        WEB_LOG(Status::internalError, "webViewWebContentProcessDidTerminate(_:)", QStringLiteral("❌ error"));
    });
    view->setGeometry(rect());
    webView = view;
    view->show();
    if (initialCurtainView)
        initialCurtainView->setGeometry(rect());

    isMacOsSonomaOrGreater =
        platform::AppConfig::shared().boolean(platform::config::webcameraSonomaBehaviour, false);

    // The look kept from an earlier run. It is only remembered here; the page gets it when it
    // sends getAllLensesHandler, which leads to reapplyLens.
    const QString stored =
        platform::UserDefaults::standard().stringForKey(QStringLiteral("lastSelectedLens"));
    if (!stored.isEmpty())
        lastLensId = stored;

    if (link.isEmpty())
        return; // the missing setting was reported by the configuration
    auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    if (!suite)
        return;
    const QString clientId = suite->stringForKey(contract::sharedSettings::webRtcClientId);
    // A null identifier ends the setup without a log entry, while an empty or malformed one goes
    // on to the UUID check and is reported.
    if (clientId.isNull())
        return;
    // The identifier goes into the page address as it is, so it must be exactly a UUID.
    if (!isCanonicalUuid(clientId)) {
        WEB_LOG(Status::internalError, "setupWebView()",
                QStringLiteral("❌ webRtcClientId is not a UUID; the web camera page is not loaded"));
        return;
    }
    // Strict parsing rejects a malformed setting instead of repairing it. The host check catches
    // text that parses as an address but names no server, such as a bare path.
    const QUrl address(pageAddress(link, clientId, isAppleSilicon), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()) {
        WEB_LOG(Status::internalError, "setupWebView()",
                QStringLiteral("❌ web camera page address is not valid: %1").arg(link));
        return;
    }
    url = address;
    // Has to precede the load: until the origin is known, the page's messages are ignored and its
    // camera request is denied.
    page_->setPageOrigin(url);
    loader_->load();
    showProgressLens();
}

// The link must not have a query of its own, since the question mark is appended as it is. Link L
// with identifier U on an ARM machine gives L?len_id=U&isArm=true.
QString WebView::pageAddress(const QString& link, const QString& clientId, bool isArm) {
    return link + QStringLiteral("?len_id=") + clientId + QStringLiteral("&isArm=") +
           (isArm ? QStringLiteral("true") : QStringLiteral("false"));
}

// Accepts 36 characters, hexadecimal digits of either case grouped 8-4-4-4-12. Braces, spaces or
// missing hyphens are refused.
bool WebView::isCanonicalUuid(const QString& text) {
    // Anchored for real: "$" alone would let a trailing line break through.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return re.match(text).hasMatch();
}

void WebView::reloadFromOrigin() {
    loader_->reloadFromOrigin();
}

void WebView::setLoadTimeout(int ms) {
    loader_->setTimeout(ms);
}

void WebView::reloadWithoutClean() {
    showProgressLens();
    reloadFromOrigin();
}

void WebView::clean() {
    cookies_->clean();
    // Issued before the reload that follows a wipe, so the next document finds its storage empty.
    if (page_)
        page_->runJavaScript(WebViewCookies::storageWipeScript(), QWebEngineScript::ApplicationWorld);
}

void WebView::zoomWebPage() {
    if (!webView)
        return;
    // Were the reference width 1200, a view 600 wide would get factor 0.5 and the page would still
    // lay out 1200 wide; a view 240 wide would give 0.2, which is out of range.
    const double factor = double(width()) / referenceWidth();
    WEB_LOG(Status::internalReport, "zoomWebPage()", QStringLiteral("🏎️ Page Zoom: %1").arg(factor));
    // The engine takes factors from 0.25 to 5 only; a view too narrow keeps the last one.
    if (factor >= 0.25 && factor <= 5.0)
        webView->setZoomFactor(factor);
}

// Moves the web view and the curtain but not this widget itself. Without a rectangle both get an
// empty one at the origin, and the snapshot rectangle becomes empty with them.
void WebView::resize(const std::optional<QRect>& to) {
    const QRect r = to.value_or(QRect());
    screenshotConfig.rect = r;
    if (webView)
        webView->setGeometry(r);
    if (initialCurtainView)
        initialCurtainView->setGeometry(r);
}

void WebView::resizeEvent(QResizeEvent* event) {
    // The web view and the curtain follow the view's size, keeping their margins.
    const QSize delta = event->size() - (event->oldSize().isValid() ? event->oldSize() : QSize(0, 0));
    // Growing from 800x600 to 900x650 gives a delta of 100x50, so a web view of 780x580 becomes
    // 880x630 and keeps its margin of 20. With no earlier size, or an empty one, there is no
    // margin to keep and the child fills the view. A web view that currently sits in another
    // window has a different parent and is left alone.
    auto follow = [&](QWidget* w) {
        if (!w || w->parentWidget() != this)
            return;
        if (!event->oldSize().isValid() || event->oldSize().isEmpty())
            w->setGeometry(rect());
        else
            w->resize(w->size() + delta);
    };
    follow(webView);
    follow(initialCurtainView);
    // The page keeps laying itself out at the reference width, whatever size the view takes.
    if (event->size().width() != event->oldSize().width())
        zoomWebPage();
    QWidget::resizeEvent(event);
}

void WebView::attachWebView(NoScrollWebView* view) {
    for (NoScrollWebView* old : findChildren<NoScrollWebView*>(Qt::FindDirectChildrenOnly))
        if (old != view)
            old->setParent(nullptr);
    webView = view;
    // Changing the parent hides a widget, so show() has to follow.
    view->setParent(this);
    view->move(0, 0);
    view->show();
    // Placed beneath its siblings, so that a curtain that is up still covers it.
    view->lower();
    zoomWebPage();
}

// Brings the web view home from the mini-camera window. Taking it empties the session's field, so
// a second call finds nothing and leaves the present web view in place.
void WebView::reattachWebView() {
    hooks().closeMiniCamWindow();
    hooks().clearMiniCamIsVisible();
    NoScrollWebView* handedOver = hooks().takeSessionWebView();
    if (!handedOver)
        return;
    attachWebView(handedOver);
}

// ---- Page protocol ----

QString WebView::eventScript(const QString& event, const std::optional<QString>& lensId) {
    // No identifier means an event without detail, as removeLens sends it. An empty identifier is
    // still an identifier and produces a detail with empty data.
    if (!lensId)
        return QStringLiteral("var event = new CustomEvent('%1'); window.dispatchEvent(event);").arg(event);
    // The identifier goes in as a JSON string literal, so no identifier can break out of the script.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{*lensId}).toJson(QJsonDocument::Compact));
    // The array only serves to get the text quoted and escaped: ["ab"] loses its first and last
    // character and leaves "ab" with its quotes.
    literal = literal.mid(1, literal.size() - 2);
    // Both values go in through one arg call, which replaces in a single pass, so a percent sign
    // followed by a digit inside the identifier stays plain text.
    return QStringLiteral(
               "var event = new CustomEvent('%1', { detail: { data: %2}}); window.dispatchEvent(event);")
        .arg(event, literal);
}

// Reports nullopt for success and a text for failure. The wrapper returns an empty string when the
// script ran through and an error text when it threw; any other result means it did not run at
// all. Success says only that the event was dispatched, because an exception in a page listener
// does not come back through dispatchEvent. Without a page the completion runs before this method
// returns, otherwise later.
void WebView::evaluate(const QString& script, std::function<void(const std::optional<QString>&)> completion) {
    if (!page_) {
        completion(QStringLiteral("no web view"));
        return;
    }
    const QString wrapped =
        QStringLiteral(
            "(function() { try { %1 return ''; } catch (e) { return 'error: ' + String(e); } })();")
            .arg(script);
    // The main world is where the page's own scripts live, so its listeners receive the event
    // detail as an ordinary object.
    page_->runJavaScript(wrapped, QWebEngineScript::MainWorld,
                         [completion = std::move(completion)](const QVariant& result) {
                             if (result.typeId() == QMetaType::QString && result.toString().isEmpty())
                                 completion(std::nullopt);
                             else if (result.typeId() == QMetaType::QString)
                                 completion(result.toString());
                             else
                                 completion(QStringLiteral("the script did not run"));
                         });
}

// Applies nothing itself: it asks the application to select a product, naming the stored lens when
// there is one. The look then comes back as a pick through the applyLens notification, if at all.
void WebView::selectLensAndApplyIfNeeded() {
    const QVariant stored = platform::UserDefaults::standard().object(QStringLiteral("lastSelectedLens"));
    if (stored.typeId() == QMetaType::QString)
        post(contract::notification::setFirstProductAsSelected, stored.toString());
    else
        post(contract::notification::setFirstProductAsSelected);
}

void WebView::userContentController(const QString& name, const QVariant& body) {
    const char* fn = "userContentController(_:didReceive:)";
    // Used for the log. A string is taken as it is, a map or list becomes compact JSON, and a bare
    // number or boolean gives empty text because it cannot form a JSON document.
    const QString text =
        body.typeId() == QMetaType::QString
            ? body.toString()
            : QString::fromUtf8(QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    if (name == getAllLensesHandler) {
        WEB_LOG(Status::internalReport, fn, QStringLiteral("🌎 getAllLensesHandler %1").arg(name));
        // With a look remembered both steps run: the event restores it in the page, and the
        // notification tells the rest of the application which product to select.
        if (!lastLensId.isEmpty())
            reapplyLens();
        selectLensAndApplyIfNeeded();
    } else if (name == getLensInfoHandler) {
        WEB_LOG(Status::internalReport, fn, QStringLiteral("🌎 getLensInfoHandler %1").arg(text));
        // From now on a restarted extension is asked for the look; see extensionDidStart.
        pageReportedLens = true;
        // With the Sonoma setting on, each report sends the restart. With it off, a report sends
        // it only while didSwitchFirstLens is unset, and askExtensionForTheLook sets that flag
        // too.
        if (hooks().extensionIsActive() && (isMacOsSonomaOrGreater || !didSwitchFirstLens)) {
            didSwitchFirstLens = true;
            postDistributed(restartWebRTC);
        }
        // Scheduled before the body is examined, so a report that cannot be decoded still lowers
        // the curtain. The delay is 2 s with the Sonoma setting and 0.5 s without it.
        QTimer::singleShot(isMacOsSonomaOrGreater ? 2000 : 500, this, &WebView::hideProgressLens);
        if (body.typeId() != QMetaType::QString)
            return;
        const auto decoded = SnapLensWebObject::decode(body.toString().toUtf8());
        if (const QString* error = std::get_if<QString>(&decoded)) {
            WEB_LOG(Status::internalError, fn, *error);
            return;
        }
        // The page has the last word: its report replaces the picked identifier, so lastLensId
        // names what the page says it wears.
        lastLensId = std::get<SnapLensWebObject>(decoded).id;
        post(contract::notification::enableVelmoraLook, true);
    } else if (name == debugSwiftHandler) {
        WEB_LOG(Status::internalError, fn, QStringLiteral("🥶 web error: %1").arg(text));
        // An aborted operation is the one script error answered with a reload; the others are only
        // logged.
        if (body.typeId() == QMetaType::QString &&
            body.toString().toLower().contains(QStringLiteral("was aborted"))) {
            showProgressLens();
            reloadFromOrigin();
        }
    } else if (name == didChangeToMacbookCamera) {
        WEB_LOG(Status::internalReport, fn,
                QStringLiteral("📸 did change to macbook camera: %1").arg(text));
    } else if (name == didRemoveLensHandler) {
        WEB_LOG(Status::internalReport, fn, QStringLiteral("🌎 lens removed! %1").arg(text));
        // lastLensId is kept, so that switchLookOn can put the same look back.
        post(contract::notification::enableVelmoraLook, false);
    } else if (name == didGetRecordedVideoUrl) {
        Log::out({"🔗 did get url of recorded video blob:", text});
        WEB_LOG(Status::internalReport, fn, QStringLiteral("🔗 did get url of recorded video: %1").arg(text));
    }
}

void WebView::extensionDidStart() {
    countExtensionStart();
    // Before the page's first report there is no look to ask for, and that report can send the
    // restart itself. The start has been counted all the same.
    if (!pageReportedLens)
        return;
    const qint64 now = clock_.elapsed();
    // Were the spacing 5000 ms and the last ask at 10000, a start at 12000 would wait 3000 ms,
    // while one at 16000 would give -1000 and be served at once. The first ask has nothing to wait
    // for.
    const qint64 wait = lastExtensionAskAt_ ? *lastExtensionAskAt_ + extensionRestartSpacingMs - now : 0;
    if (wait <= 0) {
        askExtensionForTheLook();
        return;
    }
    // One ask waits for the pace; the notification goes to whichever copy owns the name by then.
    if (!pacedExtensionAsk_.isActive()) {
        WEB_LOG(Status::internalReport, "extensionDidStart()",
                QStringLiteral("📷 the camera extension started again: asking it for the look in %1 ms")
                    .arg(wait));
        pacedExtensionAsk_.start(int(wait));
    }
}

void WebView::askExtensionForTheLook() {
    // A direct ask also settles one that is still waiting, so the extension is not asked twice for
    // the same start.
    pacedExtensionAsk_.stop();
    WEB_LOG(Status::internalReport, "extensionDidStart()",
            QStringLiteral("📷 the camera extension started: asking it for the look"));
    lastExtensionAskAt_ = clock_.elapsed();
    didSwitchFirstLens = true;
    postDistributed(restartWebRTC);
}

void WebView::countExtensionStart() {
    const qint64 now = clock_.elapsed();
    extensionStarts_.push_back(now);
    // A sliding window, oldest start in front. Were it 60 s long, starts at 0, 30 and 70 s would
    // leave two entries at 70 s, as the first is then 70 s old. Exceeding the limit only writes a
    // log entry; the asks go on.
    while (!extensionStarts_.empty() && now - extensionStarts_.front() > extensionStartsWindowMs)
        extensionStarts_.pop_front();
    if (int(extensionStarts_.size()) > extensionStartsBeforeNote)
        WEB_LOG(Status::internalError, "extensionDidStart()",
                QStringLiteral("📷 the camera extension keeps ending: it started %1 times in the last %2 s")
                    .arg(extensionStarts_.size())
                    .arg(extensionStartsWindowMs / 1000));
}

// ---- Lens application and curtain ----

void WebView::prepareToApplyLens(const platform::Notification& notification) {
    // Read again before the pick is handled, because applyLens chooses the page event by this
    // setting.
    isMacOsSonomaOrGreater =
        platform::AppConfig::shared().boolean(platform::config::webcameraSonomaBehaviour, false);
    applyLens(&notification);
}

// Takes a product, a bare lens or nothing as payload; a null notification, as from switchLookOn,
// means the remembered lens again. A payload of another type is reported and leaves lastLensId
// unchanged, so that lens is sent once more.
void WebView::applyLens(const platform::Notification* notification) {
    const char* fn = "applyLens(_:)";
    if (!pageHasLoaded())
        return;
    // Only the newest waiting pick survives: with A at 0 s, B at 1 s and C at 2 s, A is applied at
    // once, C at 3 s and B not at all. A call without a notification carries no pick and is not
    // stored.
    if (isApplyingLens) {
        if (notification)
            pendingPick_ = *notification;
        return;
    }
    isApplyingLens = true;
    applyGuard_.start();

    // Read before lastLensId is overwritten, because the time-spent event belongs to the look worn
    // until now.
    const bool wasWearing = !lastLensId.isEmpty();
    const StoreProductModel* item = nullptr;
    if (notification) {
        if (const auto* lens = std::any_cast<SnapLensWebObject>(&notification->object))
            lastLensId = lens->id;
        // Points into the notification's own payload, so keepRecords, which captures this pointer,
        // must run before applyLens returns and must not be put off to a later callback.
        item = std::any_cast<StoreProductModel>(&notification->object);
        if (!item && !std::any_cast<SnapLensWebObject>(&notification->object) &&
            notification->object.has_value())
            platform::reportUnexpectedPayload(notification->name, notification->object,
                                              typeid(StoreProductModel).name());
        if (item) {
            lastLensId = item->product.lensId();
            if (lastLensId.isNull())
                lastLensId = QStringLiteral(""); // stored as empty text, not as nothing
        }
    }
    // The analytics and the settings file (written through to the disk) come after the extension and the
    // page have been told, so that neither waits on the disk.
    const auto keepRecords = [this, wasWearing, item] {
        if (wasWearing)
            hooks().trackEventWithTime(QStringLiteral("desktop_ARtimeSpend"), referenceDateNow());
        // A bare lens or a repeat brings no product, so the stored selection and the product
        // analytics stay as they are.
        if (!item)
            return;
        hooks().setLensId(lastLensId);
        hooks().setCurrentProductId(item->id);
        hooks().setProductUsageStart(referenceDateNow());
        hooks().trackEvent(QStringLiteral("desktop_ARchoosed"));
        platform::UserDefaults::standard().set(QStringLiteral("lastSelectedLens"), lastLensId);
    };

    // The records are kept before the alert because the alert is modal and would hold them up
    // until it is closed. Neither the extension nor the page is told anything in this case.
    if (lastLensId.isEmpty()) {
        keepRecords();
        errorAlert(QStringLiteral("Cannot apply 3D effect to a person [lensID is empty]. Please try again."));
        return;
    }
    // The curtain goes up before the extension is told to stop, so the break in the picture is
    // covered; the page's getLensInfoHandler report schedules its lowering.
    showProgressLens();
    const QString script = eventScript(isMacOsSonomaOrGreater ? QStringLiteral("changeLensForSonoma")
                                                              : QStringLiteral("changeLens"),
                                       lastLensId);
    postDistributed(stopWebRTC);
    // The answer can arrive after the view has gone, hence the guarded pointer instead of this.
    // WEB_LOG uses this, so the callback calls the log hook directly.
    QPointer<WebView> self(this);
    evaluate(script, [self, fn](const std::optional<QString>& error) {
        if (!self)
            return;
        if (error) {
            hooks().log(Status::internalError, self, __LINE__, fn,
                        QStringLiteral("❌ JavaScript error: %1").arg(*error));
            return;
        }
        hooks().setEffectIsOn(true);
    });
    keepRecords();
}

// The light way to put a look back: it sends the page the plain changeLens event, without the
// guard, the curtain or the stop notification that applyLens uses. With no lens remembered it asks
// the application for a selection instead.
void WebView::reapplyLens() {
    if (!pageHasLoaded())
        return;
    if (lastLensId.isEmpty()) {
        selectLensAndApplyIfNeeded();
        return;
    }
    hooks().setProductUsageStart(referenceDateNow());
    QPointer<WebView> self(this);
    evaluate(eventScript(QStringLiteral("changeLens"), lastLensId),
             [self](const std::optional<QString>& error) {
                 if (!self)
                     return;
                 if (error) {
                     hooks().log(Status::internalError, self, __LINE__, "reapplyLens()",
                                 QStringLiteral("❌ JavaScript error: %1").arg(*error));
                     return;
                 }
                 // Set only once the event has gone out without an error, so a failed script
                 // leaves the effect state as it was.
                 hooks().setEffectIsOn(true);
             });
}

// Under the Sonoma setting the look takes the full path through applyLens, with its guard and
// curtain; otherwise the page event is enough. The switch is tracked either way, without waiting
// for the page.
void WebView::switchLookOn() {
    if (isMacOsSonomaOrGreater)
        applyLens(nullptr);
    else
        reapplyLens();
    hooks().trackProductAnalyticsEvent(QStringLiteral("desktop_velmora_me_switch_on"), {});
}

void WebView::removeLens() {
    QPointer<WebView> self(this);
    evaluate(eventScript(QStringLiteral("removeLens")), [self](const std::optional<QString>& error) {
        if (!self)
            return;
        if (error) {
            hooks().log(Status::internalError, self, __LINE__, "removeLens()",
                        QStringLiteral("❌ JavaScript error: %1").arg(*error));
            return;
        }
        hooks().setEffectIsOn(false);
    });
}

// removeLens answers later, so the analytics go out whether or not the script succeeds. The time
// spent is sent only when a lens is remembered.
void WebView::switchLookOff() {
    removeLens();
    if (!lastLensId.isEmpty())
        hooks().trackEventWithTime(QStringLiteral("desktop_ARtimeSpend"), referenceDateNow());
    hooks().trackProductAnalyticsEvent(QStringLiteral("desktop_velmora_me_switch_off"), {});
}

void WebView::showProgressLens() {
    curtain_->show();
}

void WebView::hideProgressLens() {
    curtain_->hide();
}

bool WebView::errorAlert(const QString& string) {
    WEB_LOG(Status::internalError, "errorAlert(string:)", string);
    return hooks().showAlert(string);
}

// Takes a picture for stalled when its four corners, 5 points in from the edges, and a point 70
// below the centre have exactly the same colour. An image without pixels gives five transparent
// colours and so counts as stalled too.
bool WebView::isStalledSnapshot(const QImage& image, const QSizeF& viewSize) {
    const double w = viewSize.width();
    const double h = viewSize.height();
    // Positions are in view points; the snapshot may be scaled, so map them onto its pixels.
    const double sx = w > 0 ? image.width() / w : 1.0;
    const double sy = h > 0 ? image.height() / h : 1.0;
    // For a view of 800x600 and a snapshot of 1600x1200 both scales are 2, so the point (795, 5)
    // reads pixel (1590, 10). A point outside the image reads as transparent.
    auto colourAt = [&](double x, double y) -> QRgb {
        const int px = int(int(x) * sx);
        const int py = int(int(y) * sy);
        if (image.isNull() || !image.valid(px, py))
            return qRgba(0, 0, 0, 0);
        return image.pixel(px, py);
    };
    const QRgb c1 = colourAt(5, 5);
    const QRgb c2 = colourAt(w - 5, 5);
    const QRgb c3 = colourAt(5, h - 5);
    const QRgb c4 = colourAt(w - 5, h - 5);
    const QRgb centre = colourAt(w * 0.5, h * 0.5 + 70);
    return c1 == c2 && c3 == c4 && c1 == c3 && c2 == c4 && c1 == centre;
}

void WebView::detectIfWebViewIsStalled(const std::optional<QImage>& image,
                                       const std::function<void(bool)>& completion) {
    // No snapshot at all is no evidence of a stall, unlike an empty image, which isStalledSnapshot
    // would report as one.
    if (!image) {
        completion(false);
        return;
    }
    const QSizeF size = webView ? QSizeF(webView->size()) : QSizeF();
    const bool stalled = isStalledSnapshot(*image, size);
    WEB_LOG(Status::internalWarning, "detectIfWebViewIsStalled(_:)",
            QStringLiteral("%1 %2 %3 %4")
                .arg(stalled ? QStringLiteral("🎨 🔴") : QStringLiteral("🎨 🟢"))
                .arg(stalled ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(size.width())
                .arg(size.height()));
    completion(stalled);
}

void WebView::isVPNActive(std::function<void(bool)> completion) const {
    // The callback owns the completion and does not capture the view, so an answer that comes late
    // does not need the view to be alive.
    platform::VpnDetector::shared().check(
        [completion = std::move(completion)](platform::VpnDetector::Answer answer) {
            completion(answer.active);
        });
}

// ---- Snapshots and recordings ----

void WebView::takeWebScreenshot(const std::function<void(const QImage&)>& completion,
                                const std::function<void()>& failed) {
    capture_->takeSnapshot(completion, failed);
}

void WebView::startRecordingVideo() {
    capture_->startRecording();
}

void WebView::stopRecordingVideo() {
    capture_->stopRecording();
}

} // namespace velmora
