#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace velmora::standin {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QString path;     // percent-decoded, exactly as sent otherwise (no normalisation)
    QString rawQuery; // as sent, still percent-encoded
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;

    // Header names compare without regard to case.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Query items, then a JSON object body, then a form body: the OAuth endpoints accept all three.
    QString parameter(const QString& name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HeaderList headers;

    static HttpResponse json(int status, const QByteArray& compactJson);
    static HttpResponse text(int status, const QByteArray& text,
                             const QByteArray& type = "text/plain; charset=utf-8");
    static HttpResponse redirect(const QByteArray& location);
};

class HttpConnection;

// One request waiting for its answer. The answer may come later (a scripted delay) or never (a
// scripted dropped connection); a connection that went away meanwhile is simply not written to.
class HttpExchange {
public:
    explicit HttpExchange(HttpConnection* connection) : connection_(connection) {}
    void respond(const HttpResponse& response);
    void drop();
    bool finished() const { return finished_; }

private:
    QPointer<HttpConnection> connection_;
    bool finished_ = false;
};

// A small HTTP/1.1 server with keep-alive, enough for Qt's and Chromium's clients on loopback.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, std::shared_ptr<HttpExchange>)>;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const;

private:
    QTcpServer* server_;
    Handler handler_;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer::Handler* handler);
    void write(const HttpResponse& response);
    void abort();

private:
    void readMore();
    bool parseOne();

    QTcpSocket* socket_;
    HttpServer::Handler* handler_;
    QByteArray buffer_;
    bool waiting_ = false;
    bool closeAfter_ = false;
    bool closing_ = false; // nothing more is read from a connection on its way out
};

QByteArray reasonPhrase(int status);

} // namespace velmora::standin
