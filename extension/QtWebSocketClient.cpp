#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QPointer>
#include <QWebSocket>

#include "extension/WebSocketClient.h"

namespace velmora::extension {

namespace {

WebSocketEvent eventOf(WebSocketEvent::Kind kind) {
    WebSocketEvent event;
    event.kind = kind;
    return event;
}

// QWebSocket lives on the thread that made it (the main thread) and delivers its signals there, in order.
class QtWebSocketClient final : public WebSocketClient {
public:
    explicit QtWebSocketClient(const QNetworkRequest& request)
        : request_(request),
          handshakeTimeoutMs_(request.transferTimeout() > 0 ? request.transferTimeout() : 5000),
          socket_(new QWebSocket) {
        using Kind = WebSocketEvent::Kind;
        // Checked against each frame's header before its payload is read, so an oversized message is
        // refused without being held.
        socket_->setMaxAllowedIncomingFrameSize(maxSignalingMessageBytes);
        socket_->setMaxAllowedIncomingMessageSize(maxSignalingMessageBytes);
        QObject::connect(socket_, &QWebSocket::connected, socket_, [this] {
            // QWebSocket keeps the handshake response to itself; no header count is known here.
            emitEvent(eventOf(Kind::connected));
        });
        QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this] {
            WebSocketEvent event = eventOf(Kind::disconnected);
            event.reason = socket_->closeReason();
            event.code = socket_->closeCode();
            emitEvent(event);
        });
        QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [this](const QString& text) {
            WebSocketEvent event = eventOf(Kind::text);
            event.text = text;
            emitEvent(event);
        });
        QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_,
                         [this](const QByteArray& data) {
                             WebSocketEvent event = eventOf(Kind::binary);
                             event.data = data;
                             emitEvent(event);
                         });
        QObject::connect(socket_, &QWebSocket::pong, socket_, [this](quint64, const QByteArray& data) {
            WebSocketEvent event = eventOf(Kind::pong);
            event.data = data;
            emitEvent(event);
        });
        // The network path's viability, as the desktop's network monitor tells it, while a connection is
        // open or opening. (QWebSocket answers the server's pings itself and tells of none.)
        if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend())
            QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                             socket_, [this](QNetworkInformation::Reachability reachability) {
                                 if (reachability == QNetworkInformation::Reachability::Unknown ||
                                     socket_->state() == QAbstractSocket::UnconnectedState)
                                     return;
                                 WebSocketEvent event = eventOf(Kind::viabilityChanged);
                                 event.flag = reachability != QNetworkInformation::Reachability::Disconnected;
                                 emitEvent(event);
                             });
        QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                         [this](QAbstractSocket::SocketError) {
                             WebSocketEvent event = eventOf(Kind::error);
                             event.errorDescription = socket_->errorString();
                             emitEvent(event);
                         });
    }

    ~QtWebSocketClient() override {
        // A released socket delivers no further events.
        socket_->disconnect();
        socket_->abort();
        socket_->deleteLater();
    }

    void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }

    void connect() override {
        // open() drops a handshake in flight, so a server slower than the session's connect timer would
        // never be reached: an opening socket is left alone until it connects, fails or runs out of time.
        // The request's own time-out does not bound a WebSocket handshake, so the bound is kept here.
        const auto state = socket_->state();
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
            if (!opening_.hasExpired(handshakeTimeoutMs_))
                return;
            WebSocketEvent event;
            event.kind = WebSocketEvent::Kind::error;
            event.errorDescription = QStringLiteral("no handshake within %1 ms").arg(handshakeTimeoutMs_);
            emitEvent(event);
            const QSignalBlocker quiet(socket_);
            socket_->abort();
        }
        opening_.start();
        socket_->open(request_);
    }

    void disconnect(int closeCode) override {
        socket_->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
    }

    bool write(const QString& text) override {
        if (!socket_->isValid())
            return false;
        return socket_->sendTextMessage(text) == text.toUtf8().size();
    }

private:
    void emitEvent(const WebSocketEvent& event) {
        if (handler_)
            handler_(event, *this);
    }

    QNetworkRequest request_;
    const int handshakeTimeoutMs_;
    QElapsedTimer opening_;
    QWebSocket* socket_;
    EventHandler handler_;
};

} // namespace

std::unique_ptr<WebSocketClient> WebSocketClient::make(const QNetworkRequest& request) {
    return std::make_unique<QtWebSocketClient>(request);
}

} // namespace velmora::extension
