#pragma once

#include "platform/foundation/DistributedNotificationCenter.h"

#include <QString>
#include <typeinfo>

namespace velmora::extension {

// Names of the notifications the extension exchanges with the application.
namespace NotificationName {
inline const QString forceStartWebRTC = QStringLiteral("VELMORA.CAMERA.FORCE-START-WEBRTC");
inline const QString killWebRTC = QStringLiteral("VELMORA.CAMERA.KILL-WEBRTC");
inline const QString stopWebRTC = QStringLiteral("VELMORA.CAMERA.STOP-WEBRTC");
inline const QString restartWebRTC = QStringLiteral("VELMORA.CAMERA.RESTART-WEBRTC");
inline const QString wantToWatch = QStringLiteral("VELMORA.CAMERA.WANT-TO-WATCH");
inline const QString connection = QStringLiteral("VELMORA.CAMERA.CONNECTION");
inline const QString updateLabel = QStringLiteral("updateLabelNotificationFromExtension");
inline const QString trackStreamConsumer = QStringLiteral("trackStreamConsumerFromExtension");
} // namespace NotificationName

// One emoji-prefixed status line for the application's debug window. The result of the post is not
// looked at: nobody listening is not a failure.
inline void postStatusText(platform::DistributedNotificationCenter& center, const QString& text) {
    center.post(NotificationName::updateLabel, text);
}

// How a source of the wrong type is named in the status text that reports it.
template <typename T> QString describeSource(const T* source) {
    if (!source)
        return QStringLiteral("nil");
    return QStringLiteral("<%1: %2>")
        .arg(QString::fromLatin1(typeid(*source).name()))
        .arg(QString::asprintf("%p", static_cast<const void*>(source)));
}

} // namespace velmora::extension
