#pragma once

#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <QJsonObject>
#include <QObject>
#include <QWebSocket>
#include <functional>

namespace velmora::bench {

// A webrtcbin of the benchmark's own on the stand-in relay, on either side: the relay's messages in and
// out under one client id, and the candidates both ways. Nothing of the extension is in it.
class RelayPeer : public QObject {
public:
    // Opens the socket at once; onOpen runs when it is connected, onMessage for each message.
    RelayPeer(const QString& relay, QString clientId, std::function<void()> onOpen,
              std::function<void(const QString& type, const QJsonObject& message)> onMessage);

    void send(const QString& type, QJsonObject fields = {});
    // Every candidate `webrtc` gathers goes to the other side.
    void forwardCandidates(GstElement* webrtc);
    // A "candidate" message from the other side, into `webrtc`.
    static void addCandidate(GstElement* webrtc, const QJsonObject& message);
    // The "sessionDescription" of an "offer" or "answer" message, as `webrtc`'s remote description.
    static void setRemoteDescription(GstElement* webrtc, GstWebRTCSDPType type, const QJsonObject& message);
    // Makes an offer or an answer on `webrtc`, sets it as the local description and sends it, as
    // `forSending` rewrites it when given; sent is then called on this object's thread.
    void describe(GstElement* webrtc, GstWebRTCSDPType type, std::function<void()> sent = {},
                  std::function<QString(const QString&)> forSending = {});

private:
    QWebSocket socket_;
    QString clientId_;
};

} // namespace velmora::bench
