/*
 * Prepares the Chromium switches in the process environment and makes the on-disk browser profile.
 * The switches must be set before the engine starts, as it reads them then; a profile is made
 * afterwards.
 */
#include "platform/webengine/WebEngineSetup.h"

#include <QDir>
#include <QLoggingCategory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <cstdlib>

namespace velmora::platform {

QString WebEngineSetup::commandLineFlags() {
    return QStringLiteral(
        "--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns");
}

void WebEngineSetup::applyCommandLineFlags() {
    // The engine describes its GL set-up and switches on every start (about 25 lines on standard error);
    // that is no news to the user. A QT_LOGGING_RULES of the user's still turns it back on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray ours = commandLineFlags().toUtf8();
    // The switches are looked for as one whole text, so a second call adds nothing, while the same
    // switches in another order count as absent.
    if (flags.contains(ours))
        return;
    // Switches the user set are kept in front, with a space between: "--a" becomes "--a
    // --allow-loopback-in-peer-connection ...".
    if (!flags.isEmpty())
        flags += ' ';
    flags += ours;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The profile belongs to `parent`; both folders are created with their missing parents before it
// is pointed at them.
QWebEngineProfile* WebEngineSetup::makePersistentProfile(const QString& name, const QString& storageFolder,
                                                         const QString& cacheFolder, QObject* parent) {
    QDir().mkpath(storageFolder);
    QDir().mkpath(cacheFolder);
    auto* profile = new QWebEngineProfile(name, parent);
    profile->setPersistentStoragePath(storageFolder);
    profile->setCachePath(cacheFolder);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // Cookies with an expiry date go to disk, session cookies stay in memory.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // A page loaded from a local file may not reach remote addresses.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    return profile;
}

} // namespace velmora::platform
