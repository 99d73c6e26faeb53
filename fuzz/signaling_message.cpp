#include "extension/SignalingMessage.h"

#include <cstdint>
#include <cstdlib>

using velmora::extension::SignalingMessage;

namespace {

bool same(const SignalingMessage& a, const SignalingMessage& b) {
    if (a.id != b.id || a.type != b.type ||
        a.sessionDescription.has_value() != b.sessionDescription.has_value() ||
        a.candidate.has_value() != b.candidate.has_value())
        return false;
    if (a.sessionDescription && a.sessionDescription->sdp != b.sessionDescription->sdp)
        return false;
    return !a.candidate || (a.candidate->sdp == b.candidate->sdp &&
                            a.candidate->sdpMLineIndex == b.candidate->sdpMLineIndex &&
                            a.candidate->sdpMid == b.candidate->sdpMid);
}

} // namespace

// A text frame from the signaling server, whoever is behind it: decoding never misbehaves, and a message
// that decodes comes back unchanged from its own encoding (answers and candidates are written with it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SignalingMessage::Decoded decoded = SignalingMessage::decode(bytes);
    if (!decoded.message)
        return 0;
    const SignalingMessage::Decoded again = SignalingMessage::decode(decoded.message->encode());
    if (!again.message || !same(*again.message, *decoded.message))
        std::abort();
    return 0;
}
