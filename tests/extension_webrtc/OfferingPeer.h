#pragma once

#include <QObject>
#include <QString>
#include <QWebSocket>
#include <atomic>

typedef struct _GstElement GstElement;

namespace velmora::test {

// The page's side played by GStreamer: registers as page at the relay and, on each "want-to-watch",
// offers a live solid-colour video in the given codec from its own webrtcbin.
class OfferingPeer : public QObject {
public:
    enum class Codec { vp8, vp9, h264 };

    // colour: 0xRRGGBB.
    OfferingPeer(const QString& relayAddress, const QString& clientId, Codec codec, uint32_t colour);
    ~OfferingPeer() override;

    bool registered() const { return registered_; }
    int offersMade() const { return offers_; }
    bool linkUp() const { return linkUp_.load(); }

private:
    void startSession();
    void stopSession();
    void onMessage(const QString& text);
    void send(const QJsonObject& message);

    QWebSocket socket_;
    QString clientId_;
    Codec codec_;
    uint32_t colour_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    bool registered_ = false;
    int offers_ = 0;
    std::atomic<bool> linkUp_{false};
};

} // namespace velmora::test
