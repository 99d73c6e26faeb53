#include "platform/webrtc/PeerConnection.h"

namespace velmora::platform::webrtc {

std::shared_ptr<PeerConnectionFactory> makeDefaultPeerConnectionFactory() {
    return nullptr;
}

} // namespace velmora::platform::webrtc
