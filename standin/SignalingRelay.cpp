/*
 * Accepts WebSocket connections on this machine and passes JSON text between the two sides
 * registered under one id. Each connection's signals lead to onText() or onGone(). A registration
 * goes through enroll(), which fills both roles_ (socket to side and id) and pairs_ (id to
 * sockets), and later messages find their peer through these two maps. A socket has to register
 * before anything it sends is forwarded. Every incoming text message, delivered or not, ends as
 * one entry in the log.
 */
#include "standin/SignalingRelay.h"

#include "standin/FaultBook.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

namespace velmora::standin {

SignalingRelay::SignalingRelay(QObject* parent)
    : QObject(parent), server_(new QWebSocketServer(QStringLiteral("velmora-standin"),
                                                    QWebSocketServer::NonSecureMode, this)) {
    connect(server_, &QWebSocketServer::newConnection, this, &SignalingRelay::onConnection);
}

// With port 0 the system picks a free port, which port() then reports.
bool SignalingRelay::listen(quint16 port) {
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 SignalingRelay::port() const {
    return server_->serverPort();
}

void SignalingRelay::onConnection() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onText(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            onGone(socket);
            // The socket is still emitting its signal here, so it may only be deleted once control
            // is back in the event loop.
            socket->deleteLater();
        });
    }
}

void SignalingRelay::enroll(QWebSocket* socket, const QString& id, bool asMain) {
    onGone(socket); // a socket that registers again leaves its earlier place
    Pair& pair = pairs_[id];
    (asMain ? pair.main : pair.page) = socket;
    roles_.insert(socket, Role{asMain, id});
}

void SignalingRelay::onGone(QWebSocket* socket) {
    const auto role = roles_.constFind(socket);
    if (role == roles_.constEnd())
        return;
    Pair& pair = pairs_[role->id];
    // A newer socket may have taken this place under the same id; the comparison keeps the
    // departure of the old one from clearing it.
    if (role->isMain && pair.main == socket) {
        pair.main = nullptr;
        // The kept request goes with the main side that sent it, so a page registering later is
        // not asked to answer a side that has left.
        pair.waitingWantToWatch.clear();
    } else if (!role->isMain && pair.page == socket) {
        pair.page = nullptr;
    }
    roles_.erase(role);
}

// True means that the text was handed to a connected socket, not that the other side has read it.
bool SignalingRelay::deliver(QWebSocket* to, const QString& text) {
    if (!to || to->state() != QAbstractSocket::ConnectedState)
        return false;
    to->sendTextMessage(text);
    return true;
}

void SignalingRelay::onText(QWebSocket* socket, const QString& text) {
    // Text that is not a JSON object gives an empty object: its type is empty, no branch forwards
    // it, and it is logged as undelivered.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    const auto role = roles_.constFind(socket);
    QString from = role == roles_.constEnd() ? QStringLiteral("unregistered")
                   : role->isMain            ? QStringLiteral("main")
                                             : QStringLiteral("page");
    bool delivered = false;

    if ((type == QLatin1String("register_main") || type == QLatin1String("register_page")) &&
        idValue.isString()) {
        const bool asMain = type == QLatin1String("register_main");
        enroll(socket, idValue.toString(), asMain);
        from = asMain ? QStringLiteral("main") : QStringLiteral("page");
        Pair& pair = pairs_[idValue.toString()];
        // A page that comes after the main side asked to watch gets that request at once.
        if (!asMain && !pair.waitingWantToWatch.isEmpty()) {
            deliver(pair.page, pair.waitingWantToWatch);
            pair.waitingWantToWatch.clear();
        }
        delivered = true;
    } else if (const std::optional<Fault> fault =
                   roles_.contains(socket) && faults_
                       ? faults_->take(QStringLiteral("/signaling/%1/%2").arg(from, type))
                       : std::nullopt;
               fault && fault->drop) {
        // Lost on the way, as a message the relay never passed on.
    } else if (roles_.contains(socket)) {
        // No enroll() ran on this path, so the iterator found at the top still points at the
        // sender's role.
        Pair& pair = pairs_[role->id];
        if (role->isMain && type == QLatin1String("want-to-watch")) {
            delivered = deliver(pair.page, text);
            if (!delivered)
                pair.waitingWantToWatch = text;
        } else if (role->isMain && (type == QLatin1String("answer") || type == QLatin1String("candidate"))) {
            delivered = deliver(pair.page, text);
        } else if (!role->isMain && (type == QLatin1String("offer") || type == QLatin1String("candidate"))) {
            delivered = deliver(pair.main, text);
        }
    }
    // Looked up again because enroll() changes roles_, which leaves the earlier iterator unusable.
    const auto now = roles_.constFind(socket);
    log_.append(QJsonObject{{QStringLiteral("from"), from},
                            {QStringLiteral("id"), now != roles_.constEnd() ? now->id : idValue.toString()},
                            {QStringLiteral("type"), type},
                            {QStringLiteral("delivered"), delivered}});
}

} // namespace velmora::standin
