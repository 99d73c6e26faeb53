#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>

class QWebEngineProfile;

namespace velmora {

namespace platform {
class UserDefaults;
}

// The page's cookies, kept per host in the standard defaults under "cookies" + host (name -> properties),
// put back into the web engine before the page loads, and the wipe of the engine's website data.
// Cookie values are stored but never logged.
class WebViewCookies : public QObject {
    Q_OBJECT
public:
    WebViewCookies(QWebEngineProfile* profile, platform::UserDefaults& defaults, QObject* parent = nullptr);

    // A cookie belongs to the host when its domain is the host or one of its subdomains.
    static bool belongsToHost(const QString& cookieDomain, const QString& host);
    static QVariantMap properties(const QNetworkCookie& cookie);

    void cookiesMatchingDomain(const QString& host, std::function<void(QVariantMap)> completion);
    void writeDiskCookies(const QString& host, std::function<void()> completion = {});
    // The completion runs exactly once: at once when nothing is stored for the host, otherwise when the
    // engine has taken every restored cookie (or has not answered within two seconds).
    void loadDiskCookies(const QString& host, std::function<void()> completion);
    // Removes every cookie and marks the engine's HTTP cache for removal; the stored copies stay.
    void clean();
    // Before a profile is made on the cache folder: removes the cache a wipe marked.
    static void removeWipedCache(const QString& cacheFolder);
    static QString cacheWipeMarker(const QString& cacheFolder);
    // What a page runs to remove its origin's stored data (storage, databases, workers, caches).
    static QString storageWipeScript();

signals:
    // The engine took a new or changed cookie of any host. Removals are not announced: the page's own
    // removals are taken out of the copies here, and a wipe's must not empty them, since the copies bring
    // the page's cookies back afterwards.
    void cookieAdded();

private:
    static QString key(const QString& host) { return QStringLiteral("cookies") + host; }
    // Drops a removed cookie's entry from every stored copy it belongs to.
    void forgetInCopies(const QNetworkCookie& cookie);

    QWebEngineProfile* profile_;
    platform::UserDefaults& defaults_;
    QList<QNetworkCookie> cookies_; // what the engine's store holds, in the order it reported them
    QList<QNetworkCookie> wiped_;   // what the last wipe removes, until the store reports each removal
    QSet<QString> hosts_;           // the hosts whose copies this object keeps
};

} // namespace velmora
