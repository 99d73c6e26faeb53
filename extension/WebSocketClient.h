#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::extension {

// One event of the signaling socket, as the session's handler sees it.
struct WebSocketEvent {
    enum class Kind {
        connected,
        disconnected,
        text,
        binary,
        pong,
        ping,
        error,
        viabilityChanged,
        reconnectSuggested,
        cancelled,
        peerClosed
    };
    Kind kind = Kind::connected;
    int headerCount = 0;                     // connected
    QString reason;                          // disconnected
    int code = 0;                            // disconnected
    QString text;                            // text
    QByteArray data;                         // binary, pong, ping
    std::optional<QString> errorDescription; // error
    bool flag = false;                       // viabilityChanged, reconnectSuggested
};

// The signaling WebSocket: connect (again after a close), disconnect with a close code, write text frames.
// Events reach the handler on the main thread, in order; a client that was destroyed delivers none.
class WebSocketClient {
public:
    using EventHandler = std::function<void(const WebSocketEvent&, WebSocketClient&)>;

    virtual ~WebSocketClient() = default;
    virtual void setEventHandler(EventHandler handler) = 0;
    virtual void connect() = 0;
    virtual void disconnect(int closeCode) = 0;
    // Gives back whether the frame was handed to an open connection. Main thread only.
    virtual bool write(const QString& text) = 0;

    // The client on QWebSocket for a handshake request (ws:// or wss://, 5 s time-out, no compression).
    static std::unique_ptr<WebSocketClient> make(const QNetworkRequest& request);
};

} // namespace velmora::extension
