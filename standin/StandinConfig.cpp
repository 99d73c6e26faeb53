/*
 * Makes up the credentials of a run, derives its addresses from two ports, and offers both through
 * getters, as JSON and as INI text. The constructor fills in the credentials, but setPorts() has
 * to come before any address is read: addresses are built on each call from the stored ports,
 * which are 0 until then. settings() is the one list behind iniText() and, through it, writeIni(),
 * so a setting added there reaches the written file as well.
 */
#include "standin/StandinConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace velmora::standin {

QString randomToken(int length, bool hexOnly) {
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const char hex[] = "0123456789abcdef";
    const char* alphabet = hexOnly ? hex : alnum;
    // The counts leave out the terminating null of each array: 26 + 26 + 10 = 62 characters, or 16
    // hex digits. bounded(size) yields 0 to size - 1, so both must follow any change to the
    // alphabets.
    const int size = hexOnly ? 16 : 62;
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(size)]);
    return out;
}

namespace {
// Environments 0 and 1 map to slot 0 and any other number, negative ones included, to slot 1, so
// the two-element arrays are never read out of range.
int pairIndex(int environment) {
    return environment == 0 || environment == 1 ? 0 : 1;
}
} // namespace

StandinConfig::StandinConfig() {
    // Each slot gets its own draws, so a token of one slot is not accepted as belonging to the
    // other by mere equality.
    for (int i = 0; i < 2; ++i) {
        clientId_[i] = randomToken(40);
        clientSecret_[i] = randomToken(128);
        guestAccess_[i] = randomToken(30);
        guestRefresh_[i] = randomToken(30);
    }
    googleClientId = randomToken(72);
    googleClientSecret = randomToken(35);
    appleClientId = QStringLiteral("com.velmoracamera.signin");
    analyticsApiKey = randomToken(32, true);
}

void StandinConfig::setPorts(quint16 httpPort, quint16 signalingPort) {
    httpPort_ = httpPort;
    signalingPort_ = signalingPort;
}

QString StandinConfig::httpBase() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(httpPort_);
}
QString StandinConfig::apiBase() const {
    return httpBase() + QStringLiteral("v2/");
}
QString StandinConfig::pageAddress() const {
    return httpBase() + QStringLiteral("camera/");
}
// Signaling listens on a port of its own, so this address is not built on httpBase().
QString StandinConfig::signalingAddress() const {
    return QStringLiteral("ws://127.0.0.1:%1/").arg(signalingPort_);
}
QString StandinConfig::googleBase() const {
    return httpBase() + QStringLiteral("google/");
}
QString StandinConfig::appleBase() const {
    return httpBase() + QStringLiteral("apple/");
}
// No slash at the end: this is a single endpoint, which StandinServer::route() compares in full.
QString StandinConfig::analyticsEndpoint() const {
    return httpBase() + QStringLiteral("2/httpapi");
}
QString StandinConfig::controlBase() const {
    return httpBase() + QStringLiteral("__standin/");
}

QString StandinConfig::apiClientId(int environment) const {
    return clientId_[pairIndex(environment)];
}
QString StandinConfig::apiClientSecret(int environment) const {
    return clientSecret_[pairIndex(environment)];
}
QString StandinConfig::guestAccessToken(int environment) const {
    return guestAccess_[pairIndex(environment)];
}
QString StandinConfig::guestRefreshToken(int environment) const {
    return guestRefresh_[pairIndex(environment)];
}
// Fixed, unlike the tokens. The .invalid domain is reserved and never resolves, so no mail can
// reach a real mailbox.
QString StandinConfig::guestEmail(int environment) const {
    return pairIndex(environment) == 0 ? QStringLiteral("guest.staging@velmora.invalid")
                                       : QStringLiteral("guest@velmora.invalid");
}

QJsonObject StandinConfig::addresses() const {
    return {{QStringLiteral("api"), apiBase()},
            {QStringLiteral("page"), pageAddress()},
            {QStringLiteral("signaling"), signalingAddress()},
            {QStringLiteral("google"), googleBase()},
            {QStringLiteral("apple"), appleBase()},
            {QStringLiteral("analytics"), analyticsEndpoint()},
            {QStringLiteral("control"), controlBase()}};
}

// Keys of one group have to stay next to each other, because iniText() opens a new section
// whenever the group differs from that of the entry before.
QList<QPair<QString, QString>> StandinConfig::settings() const {
    QList<QPair<QString, QString>> s;
    s.append({QStringLiteral("api/environment"), QStringLiteral("2")});
    // All three bases name the same server, so switching the environment changes the credentials
    // in use but not the destination.
    s.append({QStringLiteral("api/base.alternate"), apiBase()});
    s.append({QStringLiteral("api/base.preproduction"), apiBase()});
    s.append({QStringLiteral("api/base.production"), apiBase()});
    // All three environments get their own keys, although 0 and 1 receive equal values through
    // pairIndex().
    for (int env = 0; env < 3; ++env) {
        s.append({QStringLiteral("api/clientId.%1").arg(env), apiClientId(env)});
        s.append({QStringLiteral("api/clientSecret.%1").arg(env), apiClientSecret(env)});
        s.append({QStringLiteral("api/guestAccessToken.%1").arg(env), guestAccessToken(env)});
        s.append({QStringLiteral("api/guestRefreshToken.%1").arg(env), guestRefreshToken(env)});
        s.append({QStringLiteral("api/guestEmail.%1").arg(env), guestEmail(env)});
    }
    // The same token as api/guestRefreshToken.2, matching the environment selected at the top of
    // the list.
    s.append({QStringLiteral("api/fallbackRefreshToken"), guestRefreshToken(2)});
    s.append({QStringLiteral("webcamera/pageAddress"), pageAddress()});
    s.append({QStringLiteral("webcamera/sonomaBehaviour"), QStringLiteral("false")});
    s.append({QStringLiteral("signaling/address"), signalingAddress()});
    s.append({QStringLiteral("signaling/stunServer"), QString()});
    s.append({QStringLiteral("google/clientId"), googleClientId});
    s.append({QStringLiteral("google/clientSecret"), googleClientSecret});
    s.append({QStringLiteral("google/authorizeUrl"), googleBase() + QStringLiteral("authorize")});
    s.append({QStringLiteral("google/tokenUrl"), googleBase() + QStringLiteral("token")});
    s.append({QStringLiteral("google/userInfoUrl"), googleBase() + QStringLiteral("userinfo")});
    s.append({QStringLiteral("apple/clientId"), appleClientId});
    s.append({QStringLiteral("apple/authorizeUrl"), appleBase() + QStringLiteral("authorize")});
    s.append({QStringLiteral("apple/redirectUrl"), appleBase() + QStringLiteral("callback")});
    s.append({QStringLiteral("analytics/endpoint"), analyticsEndpoint()});
    s.append({QStringLiteral("analytics/apiKey"), analyticsApiKey});
    s.append({QStringLiteral("links/supportEmail"), QStringLiteral("support@velmora.invalid")});
    s.append({QStringLiteral("links/webBase"), httpBase()});
    s.append({QStringLiteral("links/faq"), httpBase() + QStringLiteral("links/faq")});
    s.append({QStringLiteral("links/privacyPolicy"), httpBase() + QStringLiteral("links/privacy")});
    s.append({QStringLiteral("links/terms"), httpBase() + QStringLiteral("links/terms")});
    s.append({QStringLiteral("links/shareLink"), httpBase() + QStringLiteral("links/share")});
    s.append({QStringLiteral("links/downloadPage"), httpBase() + QStringLiteral("links/download")});
    return s;
}

QByteArray StandinConfig::iniText() const {
    QByteArray out = "; written by velmora-standin: every address points at the stand-in on 127.0.0.1\n";
    QString group;
    for (const auto& [key, value] : settings()) {
        // The key is split at its first slash: "api/clientId.0" goes into section [api] as
        // "clientId.0".
        const QString g = key.section(QLatin1Char('/'), 0, 0);
        if (g != group) {
            out += (group.isEmpty() ? "[" : "\n[") + g.toUtf8() + "]\n";
            group = g;
        }
        // Values are written as they are, without quoting or escaping, so each has to fit on one
        // line.
        out += key.section(QLatin1Char('/'), 1).toUtf8() + '=' + value.toUtf8() + '\n';
    }
    return out;
}

bool StandinConfig::writeIni(const QString& path, QString* error) const {
    // The folder is created first, since opening a file does not create missing parents. QSaveFile
    // writes to a temporary file and replaces the target only in commit(), so a failed write
    // leaves an earlier file whole.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(iniText()) < 0 || !file.commit()) {
        // A caller that does not need the reason may pass null.
        if (error)
            *error = file.errorString();
        return false;
    }
    // The file holds client secrets: readable by the user only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace velmora::standin
