#pragma once

#include "bench/support/RelayPeer.h"

#include <atomic>
#include <functional>
#include <memory>

namespace velmora::bench {

// The bare reference's receiving side: a webrtcbin in a pipeline of its own that registers as main on the
// relay, asks to watch, answers the page's offer and trades candidates, with nothing of the extension in
// it but the answer's bitrate hints, so that the page sends it what it sends the extension. A received
// video pad is handed to `onVideo` to link; anything else is drained.
class BareAnsweringPeer {
public:
    using VideoLinker = std::function<void(GstElement* pipeline, GstPad* videoPad)>;
    BareAnsweringPeer(const QString& relay, const QString& clientId, VideoLinker onVideo);
    ~BareAnsweringPeer();
    BareAnsweringPeer(const BareAnsweringPeer&) = delete;
    BareAnsweringPeer& operator=(const BareAnsweringPeer&) = delete;

    // Milestones in wall ms (0 until reached): creation, socket connected, register and want-to-watch
    // sent, offer received, answer sent, ICE connected.
    double started = 0, opened = 0, registered = 0, offer = 0, answer = 0;
    std::atomic<double> connected{0};

private:
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    VideoLinker onVideo_;
    std::unique_ptr<RelayPeer> relay_;
};

} // namespace velmora::bench
