#include "extension/WebRTCSessionController.h"
#include "tests/extension_webrtc/SessionFakes.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

using namespace std::chrono_literals;
using velmora::extension::WebRTCSessionController;
using velmora::extension::WebSocketEvent;
using velmora::platform::webrtc::IceCandidate;
using velmora::platform::webrtc::IceConnectionState;
using velmora::test::FakeWebSocket;
using velmora::test::SessionWorld;

namespace {

QString text(FuzzedDataProvider& input, size_t most) {
    return QString::fromStdString(input.ConsumeRandomLengthString(most));
}

// A signaling message of a known type with fields of any content, or any text at all.
QString frame(FuzzedDataProvider& input) {
    static const char* types[] = {"offer", "answer", "candidate", "want-to-watch", "register_main", ""};
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return text(input, 512);
    case 1:
        return QStringLiteral(R"({"id":"%1","type":"%2","sessionDescription":{"sdp":"%3"}})")
            .arg(input.ConsumeBool() ? QStringLiteral("client-1") : text(input, 8),
                 QString::fromLatin1(input.PickValueInArray(types)), text(input, 64));
    case 2:
        return QStringLiteral(
                   R"({"id":"client-1","type":"candidate","candidate":{"sdp":"%1","sdpMLineIndex":%2,"sdpMid":"%3"}})")
            .arg(text(input, 64))
            .arg(input.ConsumeIntegral<int32_t>())
            .arg(text(input, 4));
    default:
        return QStringLiteral(R"({"id":"client-1","type":"%1"})")
            .arg(QString::fromLatin1(input.PickValueInArray(types)));
    }
}

} // namespace

// The signaling server's side of a session played by the fuzzer: frames of any content in any order,
// interleaved with the stack's slow answers, its candidates and link changes, socket losses, the
// application's commands, a client that starts or stops reading the camera and the clock moving on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    SessionWorld world;
    world.factory->deferAnswers = input.ConsumeBool();
    // Most sessions are watched for readers, as the extension's are; a client reads now and then.
    if (input.ConsumeIntegralInRange<int>(0, 3) != 0)
        world.readerReads = input.ConsumeBool();
    std::map<void*, size_t> answered; // per peer: how many of its deferred answers were delivered
    {
        WebRTCSessionController session(world.environment());
        session.forceStartWebRTC();
        while (input.remaining_bytes() > 0) {
            auto* socket = static_cast<FakeWebSocket*>(session.socket());
            auto client = session.webRTCClient();
            auto peer = client ? client->peerConnection() : nullptr;
            auto* fake = static_cast<velmora::test::FakePeerConnection*>(peer.get());
            switch (input.ConsumeIntegralInRange<int>(0, 8)) {
            case 0:
                if (socket) {
                    WebSocketEvent event;
                    event.kind = WebSocketEvent::Kind::text;
                    event.text = frame(input);
                    socket->emitEvent(event);
                }
                break;
            case 1:
                if (fake && answered[fake] < fake->pendingAnswers.size())
                    fake->pendingAnswers[answered[fake]++]();
                break;
            case 2:
                if (client && peer)
                    client->didGenerateIceCandidate(
                        *peer, IceCandidate{text(input, 32), input.ConsumeIntegral<int32_t>(),
                                            input.ConsumeBool() ? std::optional<QString>(text(input, 4))
                                                                : std::nullopt});
                break;
            case 3:
                if (client && peer)
                    client->didChangeIceConnectionState(
                        *peer, static_cast<IceConnectionState>(input.ConsumeIntegralInRange<int>(0, 6)));
                break;
            case 4:
                if (socket) {
                    WebSocketEvent event;
                    event.kind = static_cast<WebSocketEvent::Kind>(input.ConsumeIntegralInRange<int>(0, 10));
                    event.flag = input.ConsumeBool();
                    if (event.kind != WebSocketEvent::Kind::text)
                        socket->emitEvent(event);
                }
                break;
            case 5:
                world.scheduler.advance(
                    std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 3000)));
                break;
            case 6: {
                switch (input.ConsumeIntegralInRange<int>(0, 4)) {
                case 0:
                    session.stopWebRTC();
                    break;
                case 1:
                    session.killWebRTC();
                    break;
                case 2:
                    session.restartWebRTC(input.ConsumeBool());
                    break;
                case 3:
                    session.startWebRTC();
                    break;
                default:
                    session.notifyServerThatWeWantToWatch();
                    break;
                }
                break;
            }
            case 7:
                world.startCameraOnLaunch = input.ConsumeBool();
                break;
            default:
                if (world.readerReads)
                    world.readerReads = !*world.readerReads;
                break;
            }
            world.scheduler.drain();
        }
        // Whatever the session armed runs out before it goes (in the extension it never goes).
        world.scheduler.advance(5s);
    }
    return 0;
}
