#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <syslog.h>

#include "extension/WebRTCSessionController.h"

namespace velmora::extension {

namespace {

QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VELMORA");
}

// The app-group suite the application owns; the extension only reads it.
std::unique_ptr<QSettings> openSharedSuite() {
    auto suite = std::make_unique<QSettings>(configFolder() + QStringLiteral("/group.velmoracamera.conf"),
                                             QSettings::IniFormat);
    if (suite->status() != QSettings::NoError)
        return nullptr;
    return suite;
}

QString configValue(const QString& key) {
    QSettings config(configFolder() + QStringLiteral("/velmora.conf"), QSettings::IniFormat);
    return config.value(key).toString();
}

} // namespace

WebRTCSessionEnvironment WebRTCSessionEnvironment::standard() {
    WebRTCSessionEnvironment env;
    env.mainQueue = &RunLoopScheduler::main();
    env.readStartCameraOnLaunch = []() -> std::optional<bool> {
        auto suite = openSharedSuite();
        if (!suite)
            return std::nullopt;
        return suite->value(QStringLiteral("startCameraOnLaunch"), false).toBool();
    };
    env.readWebRtcClientId = []() -> std::optional<QString> {
        auto suite = openSharedSuite();
        if (!suite)
            return std::nullopt;
        const QVariant value = suite->value(QStringLiteral("webRtcClientId"));
        if (!value.isValid() || !value.canConvert<QString>())
            return std::nullopt;
        return value.toString();
    };
    env.signalingAddress = [] {
        const QString address = configValue(QStringLiteral("signaling/address"));
        if (address.isEmpty())
            syslog(LOG_ERR, "velmora.conf has no [signaling] address: the camera cannot reach the page");
        return address;
    };
    env.stunServer = [] { return configValue(QStringLiteral("signaling/stunServer")); };
    env.makePeerConnectionFactory = [] { return platform::webrtc::makeDefaultPeerConnectionFactory(); };
    env.makeWebSocket = [](const QNetworkRequest& request) { return WebSocketClient::make(request); };
    return env;
}

} // namespace velmora::extension
