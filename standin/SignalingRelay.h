#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebSocket;
class QWebSocketServer;

namespace velmora::standin {

class FaultBook;

// The signaling server: pairs one camera extension ("register_main") and one page ("register_page")
// per client id and passes their messages on unchanged.
class SignalingRelay : public QObject {
    Q_OBJECT
public:
    explicit SignalingRelay(QObject* parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const;

    // What went through: {"from", "id", "type", "delivered"} per message, oldest first.
    const QJsonArray& log() const { return log_; }
    // Faults for "/signaling/<from>/<type>" ("/signaling/main/answer"): "drop" keeps that message from the
    // other side. Not owned.
    void setFaults(FaultBook* faults) { faults_ = faults; }
    void reset() { log_ = {}; }

private:
    struct Pair {
        QPointer<QWebSocket> main;
        QPointer<QWebSocket> page;
        QString waitingWantToWatch; // from a main side whose page has not registered yet
    };
    struct Role {
        bool isMain = false;
        QString id;
    };

    void onConnection();
    void onText(QWebSocket* socket, const QString& text);
    void onGone(QWebSocket* socket);
    void enroll(QWebSocket* socket, const QString& id, bool asMain);
    bool deliver(QWebSocket* to, const QString& text);

    QWebSocketServer* server_;
    QHash<QString, Pair> pairs_;
    QHash<QWebSocket*, Role> roles_;
    QJsonArray log_;
    FaultBook* faults_ = nullptr;
};

} // namespace velmora::standin
