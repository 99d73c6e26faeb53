#include "app/webcamera/WebViewCookies.h"

#include "app/webcamera/WebCameraHooks.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <memory>

namespace velmora {

namespace {
void report(const QObject* caller, int line, const char* function, const QString& message) {
    WebCameraHooks::shared().log(WebCameraHooks::LogStatus::internalReport, caller, line, function, message);
}

// What a log line may show of a cookie: never its value.
QString describe(const QNetworkCookie& c) {
    return QStringLiteral("<%1 domain=%2 path=%3 secure=%4 expires=%5>")
        .arg(QString::fromUtf8(c.name()), c.domain(), c.path(),
             c.isSecure() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
             c.isSessionCookie() ? QStringLiteral("session")
                                 : c.expirationDate().toUTC().toString(Qt::ISODate));
}

bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}
} // namespace

WebViewCookies::WebViewCookies(QWebEngineProfile* profile, platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), profile_(profile), defaults_(defaults) {
    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
        // Once the cookie is back, a later removal is the page's own, not the wipe's.
        wiped_.removeIf([&](const QNetworkCookie& w) { return sameCookie(w, c); });
        for (QNetworkCookie& known : cookies_)
            if (sameCookie(known, c)) {
                known = c;
                emit cookieAdded();
                return;
            }
        cookies_.append(c);
        emit cookieAdded();
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) {
        cookies_.removeIf([&](const QNetworkCookie& known) { return sameCookie(known, c); });
        // The wipe's removals leave the stored copy alone: it is what brings the cookies back.
        const qsizetype before = wiped_.size();
        wiped_.removeIf([&](const QNetworkCookie& w) { return sameCookie(w, c) && w.value() == c.value(); });
        if (wiped_.size() != before)
            return;
        // The page removed it (a logout) or it expired: the copy loses it too, or a restore would bring
        // it back.
        forgetInCopies(c);
    });
    store->loadAllCookies();
}

bool WebViewCookies::belongsToHost(const QString& cookieDomain, const QString& host) {
    if (host.isEmpty())
        return false;
    QString domain = cookieDomain;
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return domain.compare(host, Qt::CaseInsensitive) == 0 ||
           domain.endsWith(QLatin1Char('.') + host, Qt::CaseInsensitive);
}

QVariantMap WebViewCookies::properties(const QNetworkCookie& c) {
    QVariantMap p;
    p.insert(QStringLiteral("Name"), QString::fromUtf8(c.name()));
    p.insert(QStringLiteral("Value"), QString::fromUtf8(c.value()));
    p.insert(QStringLiteral("Domain"), c.domain());
    p.insert(QStringLiteral("Path"), c.path());
    p.insert(QStringLiteral("Secure"), c.isSecure());
    p.insert(QStringLiteral("HttpOnly"), c.isHttpOnly());
    if (!c.isSessionCookie())
        p.insert(QStringLiteral("Expires"), c.expirationDate().toUTC().toString(Qt::ISODateWithMs));
    return p;
}

void WebViewCookies::cookiesMatchingDomain(const QString& host, std::function<void(QVariantMap)> completion) {
    // The store answers asynchronously; so do we, from what it has reported so far.
    QTimer::singleShot(0, this, [this, host, completion = std::move(completion)] {
        QVariantMap found;
        for (const QNetworkCookie& c : cookies_)
            if (belongsToHost(c.domain(), host))
                found.insert(QString::fromUtf8(c.name()), properties(c));
        completion(found);
    });
}

void WebViewCookies::forgetInCopies(const QNetworkCookie& c) {
    const QString name = QString::fromUtf8(c.name());
    for (const QString& host : std::as_const(hosts_)) {
        if (!belongsToHost(c.domain(), host))
            continue;
        const QVariant stored = defaults_.object(key(host));
        if (stored.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap copy = stored.toMap();
        const QVariantMap entry = copy.value(name).toMap();
        // Only the entry of this very cookie: another of the same name may live on another path.
        if (entry.isEmpty() || entry.value(QStringLiteral("Domain")).toString() != c.domain() ||
            entry.value(QStringLiteral("Path")).toString() != c.path())
            continue;
        copy.remove(name);
        defaults_.set(key(host), copy);
        report(this, __LINE__, "writeDiskCookies(for:completion:)",
               QStringLiteral("🍪 did forget cookie: %1").arg(name));
    }
}

void WebViewCookies::writeDiskCookies(const QString& host, std::function<void()> completion) {
    hosts_.insert(host);
    cookiesMatchingDomain(host, [this, host, completion = std::move(completion)](const QVariantMap& found) {
        report(this, __LINE__, "writeDiskCookies(for:completion:)",
               QStringLiteral("🍪 did write cookies: %1").arg(found.keys().join(QStringLiteral(", "))));
        defaults_.set(key(host), found);
        if (completion)
            completion();
    });
}

void WebViewCookies::loadDiskCookies(const QString& host, std::function<void()> completion) {
    hosts_.insert(host);
    const QVariant stored = defaults_.object(key(host));
    if (stored.typeId() != QMetaType::QVariantMap) {
        completion();
        return;
    }
    cookiesMatchingDomain(host, [this, host, stored = stored.toMap(),
                                 completion = std::move(completion)](const QVariantMap& current) mutable {
        QVariantMap merged = stored;
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            merged.insert(it.key(), it.value());

        QList<QNetworkCookie> restored;
        for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap)
                continue; // we only ever write property dictionaries; anything else is not a cookie
            const QVariantMap p = it.value().toMap();
            QNetworkCookie c(p.value(QStringLiteral("Name")).toString().toUtf8(),
                             p.value(QStringLiteral("Value")).toString().toUtf8());
            c.setDomain(p.value(QStringLiteral("Domain")).toString());
            c.setPath(p.value(QStringLiteral("Path")).toString());
            c.setSecure(p.value(QStringLiteral("Secure")).toBool());
            c.setHttpOnly(p.value(QStringLiteral("HttpOnly")).toBool());
            // The copy holds the expiry as the date written above; a number is a lifetime in seconds from
            // now. Nothing gives a session cookie; an expiry that has passed is not restored at all.
            const QVariant expires = p.value(QStringLiteral("Expires"));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (expires.typeId() == QMetaType::QString) {
                const QDateTime date = QDateTime::fromString(expires.toString(), Qt::ISODateWithMs);
                if (!date.isValid())
                    continue;
                c.setExpirationDate(date);
            } else if (expires.typeId() == QMetaType::QDateTime) {
                c.setExpirationDate(expires.toDateTime());
            } else if (expires.typeId() == QMetaType::LongLong || expires.typeId() == QMetaType::Double ||
                       expires.typeId() == QMetaType::Int) {
                c.setExpirationDate(now.addMSecs(qint64(expires.toDouble() * 1000)));
            }
            if (!c.isSessionCookie() && c.expirationDate() <= now)
                continue;
            if (c.name().isEmpty() || !belongsToHost(c.domain(), host))
                continue;
            report(this, __LINE__, "loadDiskCookies(for:completion:)",
                   QStringLiteral("🍪 did read cookie %1 converting to new cookie %2")
                       .arg(it.key(), describe(c)));
            restored.append(c);
        }
        if (restored.isEmpty()) {
            completion();
            return;
        }

        // Let the navigation go on only once the engine holds the cookies, so the page's first request
        // carries them.
        struct Pending {
            QList<QNetworkCookie> waiting;
            std::function<void()> completion;
            bool done = false;
        };
        auto pending = std::make_shared<Pending>(Pending{restored, std::move(completion)});
        auto finish = [pending] {
            if (pending->done)
                return;
            pending->done = true;
            pending->completion();
        };
        auto* guard = new QObject(this);
        connect(profile_->cookieStore(), &QWebEngineCookieStore::cookieAdded, guard,
                [pending, finish, guard, host](const QNetworkCookie& c) {
                    if (!belongsToHost(c.domain(), host))
                        return;
                    pending->waiting.removeIf([&](const QNetworkCookie& w) { return w.name() == c.name(); });
                    if (pending->waiting.isEmpty()) {
                        finish();
                        guard->deleteLater();
                    }
                });
        QTimer::singleShot(2000, guard, [finish, guard] {
            finish();
            guard->deleteLater();
        });
        for (const QNetworkCookie& c : restored) {
            QUrl origin;
            origin.setScheme(c.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
            origin.setHost(c.domain().startsWith(QLatin1Char('.')) ? c.domain().mid(1) : c.domain());
            origin.setPath(c.path().isEmpty() ? QStringLiteral("/") : c.path());
            profile_->cookieStore()->setCookie(c, origin);
        }
    });
}

void WebViewCookies::clean() {
    wiped_ = cookies_;
    profile_->cookieStore()->deleteAllCookies();
    // One line per record removed: an empty store removes nothing and says nothing.
    QSet<QString> domains;
    for (const QNetworkCookie& c : std::as_const(cookies_))
        domains.insert(c.domain());
    for (const QString& domain : std::as_const(domains))
        report(this, __LINE__, "clean()",
               QStringLiteral("WKWebsiteDataStore record deleted: <%1, cookies>").arg(domain));
    // The HTTP cache goes when no page uses it: the engine's own removal (clearHttpCache) ends, at a moment
    // nobody is told of, by restarting the profile's network side, which drops the cookies restored in the
    // meantime and can leave the cookie copies unfed. The reload after a wipe bypasses the cache, and the
    // next profile made on this cache folder starts without it.
    QFile marker(cacheWipeMarker(profile_->cachePath()));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
    profile_->clearAllVisitedLinks();
}

QString WebViewCookies::cacheWipeMarker(const QString& cacheFolder) {
    return QDir::cleanPath(cacheFolder) + QStringLiteral(".wipe");
}

void WebViewCookies::removeWipedCache(const QString& cacheFolder) {
    const QString marker = cacheWipeMarker(cacheFolder);
    if (!QFile::exists(marker))
        return;
    QDir(cacheFolder).removeRecursively();
    QFile::remove(marker);
}

QString WebViewCookies::storageWipeScript() {
    // The engine offers no removal of a site's storage, so the page's own origin empties it: local and
    // session storage, its databases, service workers and caches.
    return QStringLiteral(
        "(function() {"
        "  try { localStorage.clear(); } catch (e) {}"
        "  try { sessionStorage.clear(); } catch (e) {}"
        "  try { if (indexedDB.databases) indexedDB.databases().then(function(all) {"
        "    all.forEach(function(d) { if (d.name) indexedDB.deleteDatabase(d.name); }); }); } catch (e) {}"
        "  try { if (navigator.serviceWorker) navigator.serviceWorker.getRegistrations().then(function(all) {"
        "    all.forEach(function(r) { r.unregister(); }); }); } catch (e) {}"
        "  try { if (window.caches) caches.keys().then(function(all) {"
        "    all.forEach(function(k) { caches.delete(k); }); }); } catch (e) {}"
        "  return true;"
        "})()");
}

} // namespace velmora
