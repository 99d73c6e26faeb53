/*
 * Tests the signaling relay with real WebSocket clients that act as "main" and "page" sides
 * sharing an id. Messages on one socket keep their order, but there is none between sockets, so
 * the tests wait for the relay's log to grow before another peer acts on what was sent. What was
 * forwarded is checked by comparing a peer's whole list of received texts, and what must not
 * arrive is checked by sending a later message that does and seeing that nothing came before it.
 */
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QWebSocket>
#include <gtest/gtest.h>
#include <memory>

using velmora::test::StandinFixture;
using velmora::test::waitFor;

namespace {

// One side of the relay: a WebSocket that remembers every text it receives.
struct Peer {
    QWebSocket socket;
    QStringList received;

    explicit Peer(const QString& address) {
        // Connected before the socket opens, so no early message is missed. The lambda keeps this
        // object's address, so a Peer must stay where it was built.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& t) { received << t; });
        socket.open(QUrl(address));
        // Opening returns at once, so the constructor waits here and a peer can send as soon as it
        // exists. A constructor cannot use ASSERT, so a failed connection is recorded and the test
        // goes on.
        EXPECT_TRUE(waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }));
    }
    // Returns the exact text sent, which lets a test compare it with what the other side received.
    QString send(const QJsonObject& message) {
        const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
        socket.sendTextMessage(text);
        return text;
    }
    // For text that send cannot produce: invalid JSON, or an own key order, since QJsonObject
    // sorts its keys and would put "id" before "type".
    QString sendRaw(const QString& text) {
        socket.sendTextMessage(text);
        return text;
    }
    // More than n messages also satisfy this, so tests compare the full list afterwards to catch
    // extra ones.
    bool waitForCount(int n) {
        return waitFor([&] { return received.size() >= n; });
    }
};

QJsonObject typed(const QString& id, const char* type) {
    return {{QStringLiteral("id"), id}, {QStringLiteral("type"), QLatin1String(type)}};
}

// Messages reach a socket in order: once this marker arrives, nothing sent to it earlier is on its way.
void flush(StandinFixture& standin, Peer& peer, const QString& markerId) {
    // Registers the peer as a page under the marker id too, so a temporary main can reach it. It
    // doesn't matter which socket the relay serves first, because a want-to-watch waits for its
    // page.
    peer.send(typed(markerId, "register_page"));
    Peer main(standin.signaling());
    main.send(typed(markerId, "register_main"));
    main.send(typed(markerId, "want-to-watch"));
    // Taken after the connection wait, which may have let late messages in, and before the next
    // wait can receive the marker. A caller that expects silence must count the marker itself as
    // one message.
    const qsizetype before = peer.received.size();
    ASSERT_TRUE(
        waitFor([&] { return peer.received.size() > before && peer.received.last().contains(markerId); }));
}

TEST(SignalingRelayTest, PairsOneMainAndOnePagePerIdAndForwardsUnchanged) {
    StandinFixture standin;
    ASSERT_TRUE(standin.started());
    Peer main(standin.signaling()), page(standin.signaling()), stranger(standin.signaling());
    const QString id = QStringLiteral("0F6A1C2E-1111-4A7B-9C3D-5E6F7A8B9C0D");
    stranger.send(typed(QStringLiteral("other-client"), "register_page"));

    main.send(typed(id, "register_main"));
    const QString want = main.send(typed(id, "want-to-watch"));
    // The three entries are the stranger's registration, main's registration and the
    // want-to-watch. Without this wait the page could register first, and the case of a waiting
    // message would not be tested.
    ASSERT_TRUE(waitFor([&] { return standin.signalingLog().size() == 3; })) << "main waits for its page";
    page.send(typed(id, "register_page"));
    ASSERT_TRUE(page.waitForCount(1));
    EXPECT_EQ(page.received[0], want) << "a waiting want-to-watch goes to the page as soon as it registers";

    // Key order and spacing are the sender's: the relay passes the text on as it came.
    const QString offer = page.sendRaw(
        QStringLiteral(R"({"type":"offer","id":"%1","sessionDescription":{"sdp":"v=0\r\n"}})").arg(id));
    const QString pageCandidate =
        page.send({{"id", id},
                   {"type", "candidate"},
                   {"candidate", QJsonObject{{"sdp", "candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host"},
                                             {"sdpMLineIndex", 0},
                                             {"sdpMid", "0"}}}});
    ASSERT_TRUE(main.waitForCount(2));
    // The full list shows that main gets the page's two messages in order, but neither the
    // registration nor an echo of its own.
    EXPECT_EQ(main.received, QStringList({offer, pageCandidate}));

    const QString answer =
        main.send({{"id", id}, {"type", "answer"}, {"sessionDescription", QJsonObject{{"sdp", "v=0\r\n"}}}});
    const QString mainCandidate =
        main.send({{"id", id},
                   {"type", "candidate"},
                   {"candidate", QJsonObject{{"sdp", "candidate:2 1 udp 1 127.0.0.1 50001 typ host"},
                                             {"sdpMLineIndex", 0},
                                             {"sdpMid", "0"}}}});
    // An unknown type must not be forwarded. The want-to-watch sent after it on the same socket
    // closes the sequence: once that has arrived, this one would have been there already.
    main.send(typed(id, "something-else"));
    const QString secondWant = main.send(typed(id, "want-to-watch"));
    ASSERT_TRUE(page.waitForCount(4));
    // Four texts in all: the want-to-watch that waited, the answer, the candidate and the second
    // want-to-watch.
    EXPECT_EQ(page.received, QStringList({want, answer, mainCandidate, secondWant}));

    // The one message counted below is the marker, so nothing else had reached the stranger.
    flush(standin, stranger, QStringLiteral("stranger-marker"));
    EXPECT_EQ(stranger.received.size(), 1) << "another client id hears nothing of this pair";
}

TEST(SignalingRelayTest, ANewRegistrationReplacesTheOldOneAndJunkIsIgnored) {
    StandinFixture standin;
    ASSERT_TRUE(standin.started());
    const QString id = QStringLiteral("client-7");
    Peer oldPage(standin.signaling()), newPage(standin.signaling()), main(standin.signaling());
    oldPage.send(typed(id, "register_page"));
    // The two pages use separate sockets, so the old registration must be in the log before the
    // new one is sent, or the order of replacement would be left to chance.
    ASSERT_TRUE(waitFor([&] { return standin.signalingLog().size() == 1; }));
    newPage.send(typed(id, "register_page"));
    ASSERT_TRUE(waitFor([&] { return standin.signalingLog().size() == 2; }));
    main.sendRaw(QStringLiteral("not json at all"));
    main.send(typed(id, "offer")); // not registered yet: nobody to pass it to
    main.send(typed(id, "register_main"));
    main.send(typed(id, "offer")); // offers go from page to main, never back
    // Sent last on main's socket, so its arrival alone proves that the junk and both offers before
    // it were dropped.
    const QString want = main.send(typed(id, "want-to-watch"));
    ASSERT_TRUE(newPage.waitForCount(1));
    EXPECT_EQ(newPage.received, QStringList({want}));

    // The marker uses another id, so the old page can be reached again without taking this pair's
    // place back from the new one.
    flush(standin, oldPage, QStringLiteral("old-page-marker"));
    EXPECT_EQ(oldPage.received.size(), 1) << "the replaced page hears nothing more";

    // A page that goes away leaves no trace: the next want-to-watch waits for a new page.
    newPage.socket.close();
    ASSERT_TRUE(waitFor([&] { return newPage.socket.state() == QAbstractSocket::UnconnectedState; }));
    main.send(typed(id, "want-to-watch"));
    // The entry marked as not delivered shows that the relay handled the message while no page was
    // there. Registering the third page earlier could turn this into a plain delivery.
    ASSERT_TRUE(waitFor([&] {
        const QJsonArray log = standin.signalingLog();
        return log.last()[QStringLiteral("type")] == QStringLiteral("want-to-watch") &&
               log.last()[QStringLiteral("delivered")] == false;
    }));
    Peer thirdPage(standin.signaling());
    thirdPage.send(typed(id, "register_page"));
    ASSERT_TRUE(thirdPage.waitForCount(1));
}

} // namespace

namespace {

// A fault on "/signaling/<from>/<type>" loses that many of those messages on the way; the ones after pass.
TEST(SignalingRelayTest, AScriptedFaultLosesTheNextMessagesOfThatSideAndType) {
    StandinFixture standin;
    ASSERT_TRUE(standin.started());
    // The path picks messages by sender and type, so main's answers are hit while its
    // want-to-watch passes. It is set before any peer connects, so it is in place for the first
    // answer.
    standin.scriptFault(QJsonObject{{"path", "/signaling/main/answer"}, {"drop", true}});
    Peer main(standin.signaling()), page(standin.signaling());
    const QString id = QStringLiteral("0F6A1C2E-2222-4A7B-9C3D-5E6F7A8B9C0D");
    main.send(typed(id, "register_main"));
    page.send(typed(id, "register_page"));
    // Both sides must be registered before the answer goes out; otherwise a missing page could
    // explain the loss as well as the fault does.
    ASSERT_TRUE(waitFor([&] { return standin.signalingLog().size() == 2; }));

    const QJsonObject answer{
        {"id", id}, {"type", "answer"}, {"sessionDescription", QJsonObject{{"sdp", "a"}}}};
    main.send(answer);
    // Sent between two identical answers, it shows which one was lost: the page must see this
    // message first and an answer after it.
    const QString want = main.send(typed(id, "want-to-watch"));
    const QString second = main.send(answer);
    ASSERT_TRUE(page.waitForCount(2));
    EXPECT_EQ(page.received, QStringList({want, second}));
    const QJsonArray log = standin.signalingLog();
    // Two registrations, the lost answer, the want-to-watch and the second answer make five, and
    // the indexes below rely on that. Entries 0 and 1 come from different sockets and may be in
    // either order, so they are not checked.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[2].toObject()[QStringLiteral("type")].toString(), QStringLiteral("answer"));
    // A dropped message is still logged, at its place in the sequence, but marked as not
    // delivered.
    EXPECT_FALSE(log[2].toObject()[QStringLiteral("delivered")].toBool());
    EXPECT_TRUE(log[4].toObject()[QStringLiteral("delivered")].toBool());
}

} // namespace
