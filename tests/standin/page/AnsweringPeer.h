#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>
#include <QWebSocket>
#include <atomic>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstPromise GstPromise;

namespace velmora::test {

// Test scaffolding: the watching side of a WebRTC session in a few lines of GStreamer. Registers
// under a client id at the signaling relay, answers the page's offer with webrtcbin and decodes the
// video to BGRA, keeping the centre pixel of the latest frame.
class AnsweringPeer : public QObject {
    Q_OBJECT
public:
    AnsweringPeer(const QString& signalingAddress, const QString& clientId);
    ~AnsweringPeer() override;

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    int frames() const { return frames_; }
    QColor centre() const;
    QSize frameSize() const;

private:
    void onMessage(const QString& text);
    void send(const QJsonObject& message);
    void sendCandidate(unsigned mline, const QString& candidate);

    static void onIceCandidate(GstElement* webrtc, unsigned mline, char* candidate, void* self);
    static void onIncomingPad(GstElement* webrtc, GstPad* pad, void* self);
    static void onAnswerCreated(GstPromise* promise, void* self);
    static int onSample(GstElement* sink, void* self);

    QString clientId_;
    QWebSocket socket_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::atomic<int> frames_{0};
    mutable std::mutex mutex_;
    QColor centre_;
    QSize size_;
};

} // namespace velmora::test
