#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmora::test {

// Starts build/bin/velmora-standin on free loopback ports for one test and stops it afterwards.
// Offers its addresses, its settings (the keys of velmora.conf) and the control API.
class StandinFixture {
public:
    StandinFixture();
    // With these options of velmora-standin; what it writes on standard error is kept for errorOutput().
    explicit StandinFixture(const QStringList& arguments);
    ~StandinFixture();
    StandinFixture(const StandinFixture&) = delete;
    StandinFixture& operator=(const StandinFixture&) = delete;

    bool started() const { return !addresses_.isEmpty(); }
    // Ends the program (SIGTERM, as a person's Ctrl-C or run-local's end); true once it has ended.
    bool stop();
    // Everything written on standard error up to stop() (only with the arguments constructor).
    QByteArray errorOutput() { return process_.readAllStandardError(); }

    QJsonObject addresses() const { return addresses_; }
    QString api() const { return address("api"); }
    QString page() const { return address("page"); }
    QString signaling() const { return address("signaling"); }
    QString google() const { return address("google"); }
    QString apple() const { return address("apple"); }
    QString analytics() const { return address("analytics"); }
    QString control() const { return address("control"); }

    // A setting as velmora.conf holds it, "group/key": "api/guestAccessToken.2", "analytics/apiKey".
    QString setting(const QString& key) const;
    QString guestAccessToken(int environment = 2) const;
    // Writes $XDG_CONFIG_HOME/VELMORA/velmora.conf pointing both programs at this stand-in; gives the path.
    QString writeConfig() const;

    struct Reply {
        int status = 0; // 0: no HTTP answer (connection dropped, refused)
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray& name) const;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };
    // Plain HTTP over loopback; redirects are not followed.
    Reply request(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                  const QList<QPair<QByteArray, QByteArray>>& headers = {}) const;
    Reply get(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {}) const {
        return request("GET", url, {}, headers);
    }
    Reply post(const QUrl& url, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& headers = {}) const {
        return request("POST", url, body, headers);
    }
    // An API request ("products/store?limit=5") with the standard headers and the given bearer token.
    Reply apiGet(const QString& pathAndQuery, const QString& token) const;

    // Control API.
    void
    scriptFault(const QJsonObject& fault) const; // {"path", "status", "body", "delayMs", "drop", "count"}
    void failNext(const QString& path, int status, int count = 1) const;
    // The next requests of the path wait for release(path), then get their real answers.
    void hold(const QString& path, int count = 100) const;
    void release(const QString& path) const;
    QJsonArray requests() const;
    QJsonArray requestsTo(const QString& path) const;
    QJsonArray analyticsEvents() const;
    QJsonArray signalingLog() const;
    void expireIssuedTokens() const;
    // The token answer (JSON) of a refresh with the guest refresh token: a pair the server issued and can
    // expire, unlike the guest pair itself. Empty when the server refused.
    QByteArray issueTokenPair(int environment = 2) const;
    void changeSettings(const QJsonObject& settings) const; // {"macosVersion", "accessTokenLifetime"}
    void reset() const;

private:
    void start(const QStringList& arguments);
    QString address(const char* key) const { return addresses_.value(QLatin1String(key)).toString(); }
    QJsonDocument controlGet(const QString& endpoint) const;
    void controlPost(const QString& endpoint, const QJsonDocument& body) const;

    QProcess process_;
    QJsonObject addresses_;
    QJsonObject settings_;
};

} // namespace velmora::test
