#include "platform/authservices/LoopbackReplyHandler.h"

#include "platform/foundation/JsonText.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

namespace velmora::platform {

namespace {
// A request line and its headers; a browser's answer fits easily, anything longer is no answer.
constexpr qsizetype requestLimit = 16 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    default:
        return "Error";
    }
}
} // namespace

const QString LoopbackReplyHandler::signedInText =
    QStringLiteral("Signed in. You can close this window and return to the application.");
const QString LoopbackReplyHandler::notCompletedText =
    QStringLiteral("The sign-in was not completed. You can close this window and return to the application.");
const QString LoopbackReplyHandler::refusedText =
    QStringLiteral("Refused: this answer does not belong to the sign-in in progress.");

LoopbackReplyHandler::LoopbackReplyHandler(std::function<QString()> expectedState, QObject* parent)
    : QOAuthOobReplyHandler(parent), expectedState_(std::move(expectedState)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &LoopbackReplyHandler::onConnection);
    // Port 0 lets the system pick a free port. callback() reads it back from the server, so the
    // address is usable only while the server listens.
    server_->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

LoopbackReplyHandler::~LoopbackReplyHandler() {
    close();
}

QString LoopbackReplyHandler::callback() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(server_->serverPort());
}

void LoopbackReplyHandler::close() {
    server_->close();
}

void LoopbackReplyHandler::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The answer that ends the sign-in also ends this listener: the socket must outlive it to deliver.
        socket->setParent(nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // With the handler as context, this connection ends when the handler is destroyed, so the
        // lambda cannot run on a dead object while the socket lives on.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void LoopbackReplyHandler::onReadyRead(QTcpSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    // TCP may deliver a request in pieces, so earlier bytes are kept on the socket and joined with
    // the new ones. Without the blank line, 16384 bytes still wait for more; 16385 are refused.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > requestLimit)
            answer(socket, 400, refusedText);
        else
            socket->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET") {
        answer(socket, 400, refusedText);
        emit answerRefused();
        return;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    const QUrlQuery query(target);
    // An empty expected state refuses every request; otherwise one that carries no state would
    // compare equal to it.
    const QString expected = expectedState_ ? expectedState_() : QString();
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Compared whole; the state is the flow's secret, so nothing without it may end or steer the flow.
    if (expected.isEmpty() || state != expected) {
        answer(socket, 400, refusedText);
        emit answerRefused();
        return;
    }
    QVariantMap values;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        values.insert(key, value);
    // This picks only the wording of the page: an error that carries the right state is emitted
    // just as a code is.
    const bool granted = !values.contains(QStringLiteral("error")) && values.contains(QStringLiteral("code"));
    // The page is queued before the signal, because a receiver may end this handler.
    answer(socket, 200, granted ? signedInText : notCompletedText);
    emit callbackReceived(values);
}

void LoopbackReplyHandler::answer(QTcpSocket* socket, int status, const QString& text) {
    socket->setProperty("answered", true);
    const QByteArray html = "<html><head><meta charset=\"utf-8\"><title>Sign-in</title></head><body><p>" +
                            text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    // Content-Length counts UTF-8 bytes, not characters. disconnectFromHost() below still delivers
    // what is queued before it closes.
    socket->write(
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(html.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html);
    socket->disconnectFromHost();
}

void LoopbackReplyHandler::networkReplyFinished(QNetworkReply* reply) {
    // Without an HTTP response, as when the connection is refused, this is 0 and the network error
    // decides.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        // The provider's own words when it gave them ("invalid_grant: Malformed auth code.").
        const json::Json body = json::objectOf(reply->readAll());
        QString description = json::textMember(body, "error").value_or(QString());
        const QString details = json::textMember(body, "error_description").value_or(QString());
        if (!details.isEmpty())
            description += QStringLiteral(": ") + details;
        // Returning after this keeps a failed reply away from the base class's token parsing.
        emit tokenRequestFailed(description.isEmpty() ? reply->errorString() : description);
        return;
    }
    QOAuthOobReplyHandler::networkReplyFinished(reply);
}

} // namespace velmora::platform
