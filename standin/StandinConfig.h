#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora::standin {

// The addresses and the credentials of one run. Credentials are made up afresh at every start, so
// that nothing secret is built into either the stand-in or the programs that talk to it.
class StandinConfig {
public:
    StandinConfig();

    void setPorts(quint16 httpPort, quint16 signalingPort);
    quint16 httpPort() const { return httpPort_; }
    quint16 signalingPort() const { return signalingPort_; }

    QString httpBase() const; // http://127.0.0.1:<port>/
    QString apiBase() const;
    QString pageAddress() const;
    QString signalingAddress() const;
    QString googleBase() const;
    QString appleBase() const;
    QString analyticsEndpoint() const;
    QString controlBase() const;

    // The OAuth client of the REST API: environment 2 has its own pair, 0 and 1 share one.
    QString apiClientId(int environment) const;
    QString apiClientSecret(int environment) const;
    QString guestAccessToken(int environment) const;
    QString guestRefreshToken(int environment) const;
    QString guestEmail(int environment) const;

    QString googleClientId;
    QString googleClientSecret;
    QString appleClientId;
    QString analyticsApiKey;

    // The one JSON line printed at start.
    QJsonObject addresses() const;
    // Every setting of velmora.conf, "group/key" -> value, in file order.
    QList<QPair<QString, QString>> settings() const;
    QByteArray iniText() const;
    bool writeIni(const QString& path, QString* error) const;

private:
    quint16 httpPort_ = 0;
    quint16 signalingPort_ = 0;
    QString clientId_[2];
    QString clientSecret_[2];
    QString guestAccess_[2];
    QString guestRefresh_[2];
};

// Random letters and digits (or lower-case hex digits) from the system's generator.
QString randomToken(int length, bool hexOnly = false);

} // namespace velmora::standin
