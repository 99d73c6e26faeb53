#pragma once

#include "app/webcamera/WebCameraHooks.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QVariantMap>
#include <any>

// What the web camera view and its helpers (page loading, curtain, capture) share; for their sources only.
namespace velmora::webview {

using Status = WebCameraHooks::LogStatus;

inline WebCameraHooks& hooks() {
    return WebCameraHooks::shared();
}

inline void postDistributed(const QString& name) {
    platform::DistributedNotificationCenter::shared().post(name);
}

inline void post(const QString& name, std::any object = {}, QVariantMap userInfo = {}) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo));
}

} // namespace velmora::webview
