#pragma once

#include "extension/RunLoopScheduler.h"
#include "extension/WebSocketClient.h"
#include "platform/webrtc/PeerConnection.h"

#include <QNetworkRequest>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::extension {

class CameraDeviceSource;

// What the session needs from the rest of the extension. standard() wires the real parts; tests put fakes in.
struct WebRTCSessionEnvironment {
    RunLoopScheduler* mainQueue = nullptr;
    // One status line for the application's debug window; safe from any thread.
    std::function<void(const QString&)> postStatus;
    // "startCameraOnLaunch" of the shared suite (missing key: false); nullopt when the suite cannot be
    // opened.
    std::function<std::optional<bool>()> readStartCameraOnLaunch;
    // "webRtcClientId" of the shared suite; nullopt when the suite cannot be opened or holds no text.
    std::function<std::optional<QString>()> readWebRtcClientId;
    // The signaling server's URL (ws:// or wss://) and the STUN server ("stun:host:port", empty for none).
    std::function<QString()> signalingAddress;
    std::function<QString()> stunServer;
    // The latest-frame slot; both safe from any thread.
    std::function<void(std::shared_ptr<const platform::webrtc::VideoFrameBuffer>)> storeFrame;
    std::function<void()> emptyFrame;
    std::function<std::shared_ptr<platform::webrtc::PeerConnectionFactory>()> makePeerConnectionFactory;
    std::function<std::unique_ptr<WebSocketClient>(const QNetworkRequest&)> makeWebSocket;
    // Whether a client reads the camera now; any thread. Empty: the session is not watched for readers.
    std::function<bool()> readerReads;
    // A link that is up but brings no frame for this long is as good as down: the page's peer can go (a
    // reload, a new connection of its own) without the transport ever saying so. The first picture of a
    // link may take longer: the sender's encoder starts, and a decoder waits for a key frame.
    std::chrono::milliseconds frameStallLimit{3000};
    std::chrono::milliseconds firstFrameLimit{15000};
    // The watchdog: a signaling exchange that brings no link up within this long starts the session again.
    std::chrono::milliseconds negotiationLimit{2000};
    // Each cut by the watchdogs doubles the next attempt's limit up to these bounds: on a loaded machine the
    // answer alone can take longer than the first limit, and every retry would be cut the same way. The
    // first picture's limit is long enough already and stays.
    std::chrono::milliseconds negotiationLimitBound{16000};
    std::chrono::milliseconds frameStallLimitBound{12000};
    // A link whose frames kept coming this long shows the machine keeps up again: the stall limit goes back
    // to its first value. (The negotiation's goes back at a link's first frame.)
    std::chrono::milliseconds steadyFramesSpan{20000};

    // velmora.conf and the shared suite, status lines as distributed notifications, webrtcbin, QWebSocket,
    // the main run loop. The latest-frame slot is the owner's to connect.
    static WebRTCSessionEnvironment standard();
    // Points the latest-frame slot at the device's: every rendered frame lands there without a copy.
    void connectFrameSlot(CameraDeviceSource& device);
};

} // namespace velmora::extension
