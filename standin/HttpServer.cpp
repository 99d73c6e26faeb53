/*
 * Accepts TCP connections on loopback, cuts their bytes into HTTP requests and writes the answers
 * back. Each socket gets an HttpConnection that gathers bytes in a buffer; a complete request goes
 * to the server's handler along with an HttpExchange, through which the answer returns to the
 * connection, at once or later. While an answer is outstanding, waiting_ holds back further
 * parsing, so pipelined requests are answered in order. After an answer the connection either
 * looks at its buffer again or closes, as closeAfter_ says.
 */
#include "standin/HttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>

namespace velmora::standin {

namespace {
constexpr qsizetype maxHeaderBytes = 64 * 1024;
// A larger declared Content-Length is refused as soon as the header is read, before the body is
// awaited.
constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;
} // namespace

// The first header of that name wins. An absent header and one with an empty value both give an
// empty result; hasHeader tells them apart.
QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A query item wins even when its value is empty; the body is looked at only when the query lacks
// the name.
QString HttpRequest::parameter(const QString& name) const {
    if (query.hasQueryItem(name))
        return query.queryItemValue(name, QUrl::FullyDecoded);
    if (body.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonValue v = doc.object().value(name);
        // A JSON object settles the matter: a missing member or one that is not a string gives an
        // empty string, and the form reading is not tried.
        return v.isString() ? v.toString() : QString();
    }
    if (header("Content-Type").startsWith("application/x-www-form-urlencoded")) {
        QByteArray form = body;
        // QUrlQuery leaves a plus sign alone, so form spaces are restored first. Doing it before
        // percent-decoding keeps an encoded plus: "a+b%2Bc" becomes "a b+c".
        form.replace('+', ' ');
        return QUrlQuery(QString::fromUtf8(form)).queryItemValue(name, QUrl::FullyDecoded);
    }
    return {};
}

HttpResponse HttpResponse::json(int status, const QByteArray& compactJson) {
    HttpResponse r;
    r.status = status;
    r.body = compactJson;
    return r;
}

HttpResponse HttpResponse::text(int status, const QByteArray& text, const QByteArray& type) {
    HttpResponse r;
    r.status = status;
    r.contentType = type;
    r.body = text;
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray& location) {
    HttpResponse r = text(302, "Found");
    r.headers.append({"Location", location});
    return r;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Only the first respond or drop counts. The QPointer turns null when the connection is deleted,
// so a late answer is then discarded.
void HttpExchange::respond(const HttpResponse& response) {
    if (finished_)
        return;
    finished_ = true;
    if (connection_)
        connection_->write(response);
}

void HttpExchange::drop() {
    if (finished_)
        return;
    finished_ = true;
    if (connection_)
        connection_->abort();
}

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), handler_(std::move(handler)) {
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several pending sockets, hence the loop. The connection makes
        // itself a child of its socket, which therefore owns it.
        while (QTcpSocket* socket = server_->nextPendingConnection())
            new HttpConnection(socket, &handler_);
    });
}

// False when the port cannot be bound. With port 0 the system picks a free one, which port() then
// reports.
bool HttpServer::listen(quint16 port) {
    // Loopback only: nothing here is meant to be reachable from another machine.
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const {
    return server_->serverPort();
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer::Handler* handler)
    : QObject(socket), socket_(socket), handler_(handler) {
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    // Deleting the socket also deletes this object, its child, and so clears the pointer held by
    // any open HttpExchange.
    connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
    // Bytes may have arrived before readyRead was connected, and no new signal would announce
    // them.
    readMore();
}

void HttpConnection::readMore() {
    if (closing_) {
        socket_->readAll();
        return;
    }
    buffer_.append(socket_->readAll());
    // New bytes are buffered even while an answer is outstanding, but not parsed. A handler that
    // answers at once clears waiting_ inside parseOne, so the loop goes straight on to the next
    // request.
    while (!waiting_ && parseOne()) {
    }
}

// Takes one whole request off the buffer and hands it on; false while more bytes are needed.
bool HttpConnection::parseOne() {
    const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer_.size() > maxHeaderBytes) {
            closeAfter_ = true;
            write(HttpResponse::text(413, "header too large"));
        }
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        closeAfter_ = true;
        write(HttpResponse::text(400, "bad request line"));
        return false;
    }
    HttpRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    // The target is cut at the question mark before decoding, so an encoded one stays in the path:
    // "/a%3Fb?c=1" gives path "/a?b" and query "c=1".
    request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    if (q >= 0) {
        request.rawQuery = QString::fromLatin1(target.mid(q + 1));
        request.query.setQuery(request.rawQuery);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first colon divides name from value, so values may hold colons themselves;
        // lines without a name are skipped.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Bodies are measured by Content-Length alone; chunked ones are not decoded.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        closeAfter_ = true;
        write(HttpResponse::text(411, "send a Content-Length"));
        return false;
    }
    bool ok = true;
    const qsizetype length =
        request.hasHeader("Content-Length") ? request.header("Content-Length").toLongLong(&ok) : 0;
    if (!ok || length < 0 || length > maxBodyBytes) {
        closeAfter_ = true;
        write(HttpResponse::text(413, "bad Content-Length"));
        return false;
    }
    // Nothing has been removed yet, so the header is simply parsed again when more bytes come. The
    // 4 is the blank line's "\r\n\r\n": with headerEnd 100 and length 20, 124 bytes are needed.
    if (buffer_.size() < headerEnd + 4 + length)
        return false;
    request.body = buffer_.mid(headerEnd + 4, length);
    buffer_.remove(0, headerEnd + 4 + length);
    const QByteArray connectionHeader = request.header("Connection").toLower();
    // HTTP/1.1 keeps a connection open unless told to close; HTTP/1.0 closes it unless asked to
    // keep it alive.
    closeAfter_ = connectionHeader.contains("close") ||
                  (requestLine[2] == "HTTP/1.0" && !connectionHeader.contains("keep-alive"));
    // Must be set before the handler runs: a handler that answers at once has it cleared by write,
    // and setting it afterwards would stall the connection.
    waiting_ = true;
    (*handler_)(request, std::make_shared<HttpExchange>(this));
    return true;
}

void HttpConnection::write(const HttpResponse& response) {
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // Nothing is kept by a client's cache unless the answer says otherwise itself.
    const bool ownCaching = std::any_of(response.headers.begin(), response.headers.end(), [](const auto& h) {
        return h.first.compare("Cache-Control", Qt::CaseInsensitive) == 0;
    });
    if (!ownCaching)
        out += "Cache-Control: no-store\r\n";
    out += closeAfter_ ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += response.body;
    socket_->write(out);
    // Parsing may resume from here. The readMore below is queued, not called directly, because
    // write can itself be running inside parseOne by way of the handler.
    waiting_ = false;
    if (closeAfter_) {
        closing_ = true;
        // Qt sends the bytes still waiting to be written before it closes the socket.
        socket_->disconnectFromHost();
        return;
    }
    // A pipelined request may already be waiting in the buffer.
    QMetaObject::invokeMethod(this, &HttpConnection::readMore, Qt::QueuedConnection);
}

// Ends the connection at once, without an answer and without sending pending output.
void HttpConnection::abort() {
    waiting_ = false;
    closing_ = true;
    socket_->abort();
}

} // namespace velmora::standin
