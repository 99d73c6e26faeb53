#include "extension/WebRTCSessionController.h"

#include "platform/foundation/AppConfig.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace velmora::extension {

using platform::AppConfig;
using platform::UserDefaults;

WebRTCSessionEnvironment WebRTCSessionEnvironment::standard() {
    WebRTCSessionEnvironment env;
    env.mainQueue = &RunLoopScheduler::main();
    // D-Bus sends are safe from any thread, so status lines go out from wherever they arise.
    env.postStatus = [](const QString& text) {
        platform::DistributedNotificationCenter::shared().post(
            QStringLiteral("updateLabelNotificationFromExtension"), text);
    };
    env.readStartCameraOnLaunch = []() -> std::optional<bool> {
        auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
        if (!suite)
            return std::nullopt;
        return suite->boolForKey(QStringLiteral("startCameraOnLaunch"));
    };
    env.readWebRtcClientId = []() -> std::optional<QString> {
        auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
        if (!suite)
            return std::nullopt;
        const QString id = suite->stringForKey(QStringLiteral("webRtcClientId"));
        if (id.isNull())
            return std::nullopt;
        return id;
    };
    env.signalingAddress = [] { return AppConfig::shared().required(platform::config::signalingAddress); };
    env.stunServer = [] { return AppConfig::shared().string(platform::config::signalingStunServer); };
    env.makePeerConnectionFactory = [] { return platform::webrtc::makeDefaultPeerConnectionFactory(); };
    env.makeWebSocket = [](const QNetworkRequest& request) { return WebSocketClient::make(request); };
    return env;
}

} // namespace velmora::extension
