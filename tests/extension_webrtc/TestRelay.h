#pragma once

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace velmora::test {

// A loopback signaling relay of this suite's own: one main and one page per client id. The main side's
// messages go to the page, the page's to the main side, unchanged; a page that registers while a main
// waits gets that main's "want-to-watch" at once.
class TestRelay : public QObject {
public:
    TestRelay() : server_(QStringLiteral("test-relay"), QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, socket](const QString& text) { route(socket, text); });
                connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString address() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(server_.serverPort()); }
    // Every message the main side sent, in order.
    const QStringList& fromMain() const { return fromMain_; }
    int connectionsFromMain() const { return mains_.size(); }
    // Sends a text frame to the main side of an id, as the page's side would.
    void sendToMain(const QString& id, const QString& text) {
        if (auto socket = main_.value(id))
            socket->sendTextMessage(text);
    }
    // Closes the main side's connection from the server's end.
    void dropMain(const QString& id) {
        if (auto socket = main_.value(id))
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }

private:
    void route(QWebSocket* from, const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString id = message.value(QStringLiteral("id")).toString();
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("register_page")) {
            page_[id] = from;
            if (!pendingWatch_.value(id).isEmpty())
                from->sendTextMessage(pendingWatch_.value(id));
            return;
        }
        if (type == QLatin1String("register_main")) {
            main_[id] = from;
            if (!mains_.contains(from))
                mains_ << from;
        }
        const bool fromMainSide = main_.value(id) == from;
        if (fromMainSide) {
            fromMain_ << text;
            if (type == QLatin1String("want-to-watch"))
                pendingWatch_[id] = text;
            if (type == QLatin1String("want-to-watch") || type == QLatin1String("answer") ||
                type == QLatin1String("candidate"))
                if (auto page = page_.value(id))
                    page->sendTextMessage(text);
        } else if (page_.value(id) == from &&
                   (type == QLatin1String("offer") || type == QLatin1String("candidate"))) {
            if (auto main = main_.value(id))
                main->sendTextMessage(text);
        }
    }

    QWebSocketServer server_;
    QMap<QString, QPointer<QWebSocket>> main_;
    QMap<QString, QPointer<QWebSocket>> page_;
    QMap<QString, QString> pendingWatch_;
    QList<QWebSocket*> mains_;
    QStringList fromMain_;
};

} // namespace velmora::test
