#pragma once

#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QString>
#include <typeinfo>

namespace velmora::extension {

// Names of the notifications the extension exchanges with the application.
namespace NotificationName = contract::distributed;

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
