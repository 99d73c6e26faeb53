#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace velmora {

// The camera page's web page: it keeps the page where it is (links go to the default browser), and
// grants camera capture to the page's own origin only.
class WebCameraPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebCameraPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // The origin the camera page is served from; set before the page loads.
    void setPageOrigin(const QUrl& address);
    bool isPageOrigin(const QUrl& address) const;
    static bool sameOrigin(const QUrl& a, const QUrl& b);

    // Camera alone is granted to the page's origin; microphone, camera with microphone and every other
    // feature are denied.
    PermissionPolicy decidePermission(const QUrl& securityOrigin, Feature feature) const;

    // Only http, https and mailto addresses leave for the browser.
    static bool mayOpenOutside(const QUrl& address);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void openOutside(const QUrl& address);

    QUrl origin_;
};

} // namespace velmora
