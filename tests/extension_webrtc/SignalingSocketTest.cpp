/*
 * Runs the session controller with its standard environment against a relay on loopback, in real
 * time, to check how it copes with slow, stuck and overloaded connections. environmentFor replaces
 * only the settings, the addresses, the status sink and the frame callbacks. The cases judge by
 * the messages the relay got from the main side, by the connections SlowDoor counted and by the
 * statuses posted. Relay, door and status list are declared before the session, so they outlive
 * it.
 */
#include "extension/WebRTCSessionController.h"

#include "tests/extension_webrtc/TestRelay.h"
#include "tests/support/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using velmora::extension::WebRTCSessionController;
using velmora::extension::WebRTCSessionEnvironment;
using velmora::test::TestRelay;
using velmora::test::waitFor;

namespace {

// Stands in front of the relay and lets each connection through only after a delay, so the WebSocket
// handshake takes that long.
class SlowDoor : public QObject {
public:
    // The client's TCP connection is accepted at once; only the connection onward to the relay is
    // delayed, so the WebSocket request sits unanswered for that long. Port 0 lets the system pick
    // a free port, which address() then reports.
    SlowDoor(quint16 relayPort, int delayMs) : relayPort_(relayPort), delayMs_(delayMs) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                ++connections_;
                // A child of the client, so deleting the client takes the onward socket with it.
                auto* upstream = new QTcpSocket(client);
                // Holds what the client sends before the relay side is connected. Two handlers
                // share it, and it is freed when the client is destroyed.
                auto* waiting = new QByteArray;
                connect(client, &QObject::destroyed, [waiting] { delete waiting; });
                connect(client, &QTcpSocket::readyRead, client, [client, upstream, waiting] {
                    if (upstream->state() == QAbstractSocket::ConnectedState)
                        upstream->write(client->readAll());
                    else
                        waiting->append(client->readAll());
                });
                // Sends the held bytes as soon as the way is open; later ones go straight through,
                // so the order is kept.
                connect(upstream, &QTcpSocket::connected, upstream,
                        [upstream, waiting] { upstream->write(*waiting); });
                connect(upstream, &QTcpSocket::readyRead, client,
                        [client, upstream] { client->write(upstream->readAll()); });
                // A close on either side ends both: the client's deletes the pair, and the relay's
                // disconnects the client, which then leads to the same deletion.
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                // Bound to the onward socket, so the timer lapses if the client has given up in
                // the meantime.
                QTimer::singleShot(delayMs_, upstream, [this, upstream] {
                    upstream->connectToHost(QHostAddress::LocalHost, relayPort_);
                });
            }
        });
    }
    QString address() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(server_.serverPort()); }
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    quint16 relayPort_;
    int delayMs_;
    int connections_ = 0;
};

// The status list is held by reference and must live as long as the session. The frame callbacks
// do nothing, as these cases look only at signalling.
WebRTCSessionEnvironment environmentFor(const QString& address, QStringList& statuses) {
    WebRTCSessionEnvironment env = WebRTCSessionEnvironment::standard();
    env.readWebRtcClientId = [] { return std::optional<QString>("client-slow"); };
    env.readStartCameraOnLaunch = [] { return std::optional<bool>(true); };
    env.signalingAddress = [address] { return address; };
    env.stunServer = [] { return QString(); };
    env.postStatus = [&statuses](const QString& text) { statuses << text; };
    env.storeFrame = [](auto) {};
    env.emptyFrame = [] {};
    return env;
}

quint16 portOf(const QString& address) {
    return static_cast<quint16>(QUrl(address).port());
}

// A server slower than the one-second connect timer is still reached: the handshake in flight is left
// alone, and the extension connects once and registers.
TEST(SignalingSocket, ConnectsOnceToARelayWhoseHandshakeIsSlowerThanTheConnectTimer) {
    // 1500 ms outlasts one tick of the connect timer and 3000 ms more than one, and both stay
    // below the 5000 ms time-out. A retry on a tick would show as a second connection at the door.
    for (int delayMs : {1500, 3000}) {
        TestRelay relay;
        SlowDoor door(portOf(relay.address()), delayMs);
        QStringList statuses;
        WebRTCSessionController session(environmentFor(door.address(), statuses));
        session.forceStartWebRTC();
        ASSERT_TRUE(waitFor([&] { return relay.fromMain().size() >= 2; }, 20000))
            << delayMs << " ms: " << statuses.join('\n').toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(relay.fromMain()[0].toUtf8()).object()["type"].toString(),
                  "register_main");
        EXPECT_EQ(door.connections(), 1) << delayMs << " ms";
        EXPECT_TRUE(session.socketIsConnected());
    }
}

// A handshake that never ends is given up after the connect time-out, reported, and tried afresh.
TEST(SignalingSocket, GivesUpAHandshakeThatOutlastsTheConnectTimeOutAndTriesAgain) {
    TestRelay relay;
    // A minute is well past both the 5000 ms time-out and the 20 seconds waited below, so the
    // relay is never reached. A second connection at the door can only be a new attempt.
    SlowDoor door(portOf(relay.address()), 60000);
    QStringList statuses;
    WebRTCSessionController session(environmentFor(door.address(), statuses));
    session.forceStartWebRTC();
    ASSERT_TRUE(waitFor([&] { return door.connections() >= 2; }, 20000)) << statuses.join('\n').toStdString();
    EXPECT_TRUE(statuses.contains("❌ websocket connection error: no handshake within 5000 ms"))
        << statuses.join('\n').toStdString();
    EXPECT_FALSE(session.socketIsConnected());
}

// A message larger than any real offer is refused by the socket before it is held, reported, and the
// session connects again and registers anew.
TEST(SignalingSocket, RefusesAnOversizedMessageAndRegistersAgain) {
    TestRelay relay;
    QStringList statuses;
    WebRTCSessionController session(environmentFor(relay.address(), statuses));
    session.forceStartWebRTC();
    ASSERT_TRUE(waitFor([&] { return relay.fromMain().size() >= 2; }));
    // The filler is 2 * 1024 * 1024 = 2097152 characters of one byte each, so the whole message is
    // slightly over 2 MiB. Its id is the one from environmentFor, under which the relay finds the
    // main side.
    const QString huge =
        QStringLiteral(R"({"id":"client-slow","type":"offer","sessionDescription":{"sdp":")") +
        QString(2 * 1024 * 1024, QChar('a')) + QStringLiteral(R"("}})");
    relay.sendToMain("client-slow", huge);
    // The first registration accounted for two messages, so four show that the session has come
    // back and gone through it again.
    ASSERT_TRUE(waitFor([&] { return relay.fromMain().size() >= 4; })) << statuses.join('\n').toStdString();
    // No status may speak of a received message: the session must not have been handed the text at
    // all.
    EXPECT_TRUE(statuses.filter("ℹ️ websocket received").isEmpty());
    const QStringList closes = statuses.filter("❌ websocket is disconnected");
    ASSERT_FALSE(closes.isEmpty()) << statuses.join('\n').toStdString();
    // 1009 is the WebSocket close code for a message too big to process. The first close is the
    // one checked, as it is the one the huge message caused.
    EXPECT_TRUE(closes[0].endsWith("with code: 1009")) << closes[0].toStdString();
}

} // namespace
