#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

namespace velmora::test {

// A small HTTP/1.1 server on 127.0.0.1 for the client's edge cases: it records every request and answers
// from scripted replies per path (in order), then from the path's handler, else 404.
class LoopbackServer {
public:
    struct Request {
        QByteArray method;
        QString path;
        QString query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        bool drop = false; // close the connection without an answer
    };
    using Handler = std::function<Reply(const Request&)>;

    LoopbackServer();
    ~LoopbackServer();

    quint16 port() const { return port_; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    void script(const QString& path, QList<Reply> replies);
    void handle(const QString& path, Handler handler);
    // Requests of the path wait unanswered until release(path) answers them, in the order they came.
    void hold(const QString& path);
    void release(const QString& path);
    QList<Request> requests() const { return requests_; }
    QList<Request> requestsTo(const QString& path) const;

    // Stops taking connections (the port stays reserved for listenAgain).
    void stop();
    bool listenAgain();

private:
    void onConnection();
    Reply answer(const Request& request);
    void respond(QTcpSocket* socket, const Reply& reply);

    std::unique_ptr<QTcpServer> server_;
    quint16 port_ = 0;
    QHash<QString, std::deque<Reply>> scripted_;
    QHash<QString, Handler> handlers_;
    QList<Request> requests_;
    QSet<QString> held_;
    QList<QPair<QPointer<QTcpSocket>, Request>> waiting_;
};

} // namespace velmora::test
