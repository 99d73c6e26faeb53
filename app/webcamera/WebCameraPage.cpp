/*
 * Decides what the camera page may do beyond drawing itself: which feature requests are granted,
 * which clicked links stay in the view and which addresses go to the browser. Permission requests
 * and blob links are both judged against origin_, so setPageOrigin has to run before the load;
 * until then no address matches and the camera is denied. Clicked links and new-window requests
 * meet in openOutside, which filters by scheme before it calls the hook.
 */
#include "app/webcamera/WebCameraPage.h"

#include "app/webcamera/WebCameraHooks.h"

#include <QWebEngineNewWindowRequest>

namespace velmora {

WebCameraPage::WebCameraPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& securityOrigin, Feature feature) {
                setFeaturePermission(securityOrigin, feature, decidePermission(securityOrigin, feature));
            });
    // Pages the camera page opens in a new window go to the browser; no window opens here.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { openOutside(request.requestedUrl()); });
}

void WebCameraPage::setPageOrigin(const QUrl& address) {
    origin_ =
        address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool WebCameraPage::sameOrigin(const QUrl& a, const QUrl& b) {
    // A missing port counts as the scheme's default: an https address without a port matches the
    // same host on 443, but not on 8443. An invalid address or one without a host matches nothing,
    // not even itself.
    return a.isValid() && b.isValid() && !a.host().isEmpty() &&
           a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool WebCameraPage::isPageOrigin(const QUrl& address) const {
    return sameOrigin(origin_, address);
}

QWebEnginePage::PermissionPolicy WebCameraPage::decidePermission(const QUrl& securityOrigin,
                                                                 Feature feature) const {
    if (feature == MediaVideoCapture && isPageOrigin(securityOrigin))
        return PermissionGrantedByUser;
    return PermissionDeniedByUser;
}

bool WebCameraPage::mayOpenOutside(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                 scheme == QLatin1String("mailto"));
}

void WebCameraPage::openOutside(const QUrl& address) {
    if (!mayOpenOutside(address)) {
        WebCameraHooks::shared().log(
            WebCameraHooks::LogStatus::internalWarning, this, __LINE__, "openInBrowser(_:)",
            QStringLiteral("🔗 not opening a link of scheme %1").arg(address.scheme()));
        return;
    }
    WebCameraHooks::shared().openInBrowser(address.toString(QUrl::FullyEncoded));
}

// A blob address carries its origin inside its path, so the path is parsed as an address of its
// own before the origins are compared. Returning false drops the navigation.
bool WebCameraPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    Q_UNUSED(isMainFrame);
    if (type != NavigationTypeLinkClicked)
        return true;
    // The page's own recordings (blob addresses of its origin) stay inside; every other link opens in the
    // browser and the camera page stays where it is.
    if (url.scheme() == QLatin1String("blob") && isPageOrigin(QUrl(url.path())))
        return true;
    openOutside(url);
    return false;
}

} // namespace velmora
