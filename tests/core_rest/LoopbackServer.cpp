#include "tests/core_rest/LoopbackServer.h"

#include <QTcpSocket>
#include <utility>

namespace velmora::test {

LoopbackServer::LoopbackServer() {
    listenAgain();
}

LoopbackServer::~LoopbackServer() = default;

bool LoopbackServer::listenAgain() {
    server_ = std::make_unique<QTcpServer>();
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { onConnection(); });
    bool ok = server_->listen(QHostAddress::LocalHost, port_);
    port_ = server_->serverPort();
    return ok;
}

void LoopbackServer::stop() {
    server_.reset();
}

void LoopbackServer::script(const QString& path, QList<Reply> replies) {
    for (auto& r : replies)
        scripted_[path].push_back(r);
}

void LoopbackServer::handle(const QString& path, Handler handler) {
    handlers_[path] = std::move(handler);
}

void LoopbackServer::hold(const QString& path) {
    held_.insert(path);
}

void LoopbackServer::release(const QString& path) {
    held_.remove(path);
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& [socket, request] : waiting) {
        if (request.path != path)
            waiting_.append({socket, request});
        else if (socket)
            respond(socket, answer(request));
    }
}

QList<LoopbackServer::Request> LoopbackServer::requestsTo(const QString& path) const {
    QList<Request> found;
    for (const auto& r : requests_)
        if (r.path == path)
            found << r;
    return found;
}

LoopbackServer::Reply LoopbackServer::answer(const Request& request) {
    auto it = scripted_.find(request.path);
    if (it != scripted_.end() && !it->empty()) {
        Reply r = it->front();
        it->pop_front();
        return r;
    }
    if (auto h = handlers_.find(request.path); h != handlers_.end())
        return (*h)(request);
    return Reply{404, "{}"};
}

void LoopbackServer::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One request per connection: we answer with "Connection: close".
            int end = int(buffer->indexOf("\r\n\r\n"));
            if (end < 0)
                return;
            QList<QByteArray> lines = buffer->left(end).split('\n');
            Request request;
            qsizetype length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                QByteArray line = lines[i].trimmed();
                int colon = int(line.indexOf(':'));
                if (colon <= 0)
                    continue;
                QByteArray name = line.left(colon).trimmed().toLower();
                request.headers.insert(name, line.mid(colon + 1).trimmed());
                if (name == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            if (buffer->size() < end + 4 + length)
                return;
            QList<QByteArray> first = lines[0].trimmed().split(' ');
            request.method = first.value(0);
            QUrl target(QString::fromLatin1(first.value(1)));
            request.path = target.path();
            request.query = target.query(QUrl::FullyEncoded);
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            requests_ << request;
            if (held_.contains(request.path)) {
                waiting_.append({QPointer<QTcpSocket>(socket), request});
                return;
            }
            respond(socket, answer(request));
        });
    }
}

void LoopbackServer::respond(QTcpSocket* socket, const Reply& reply) {
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n" +
                     "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace velmora::test
