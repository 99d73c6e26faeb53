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

// The largest signaling message taken in. A real offer is a few kilobytes; anything near this is not one,
// and holding it would only cost memory.
inline constexpr qint64 maxSignalingMessageBytes = 256 * 1024;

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

    // The client on QWebSocket for a handshake request (ws:// or wss://, no compression). The request's
    // transfer time-out (5 s when unset) bounds the opening handshake; incoming messages are bounded by
    // maxSignalingMessageBytes, and a larger one closes the connection with code 1009.
    static std::unique_ptr<WebSocketClient> make(const QNetworkRequest& request);
};

} // namespace velmora::extension
