/*
 * Converts a notification to and from the three bus arguments.
 */
#include "platform/foundation/PostedNotification.h"

namespace velmora::platform {

std::optional<PostedNotification> PostedNotification::fromArguments(const QVariantList& arguments) {
    // The size is tested first, so that at() stays within the list.
    if (arguments.size() != 3 || arguments.at(0).typeId() != QMetaType::QString ||
        arguments.at(1).typeId() != QMetaType::Bool || arguments.at(2).typeId() != QMetaType::QString)
        return std::nullopt;
    PostedNotification notification{arguments.at(0).toString(), std::nullopt};
    // With the flag false the third argument is ignored.
    if (arguments.at(1).toBool())
        notification.object = arguments.at(2).toString();
    return notification;
}

QVariantList PostedNotification::arguments() const {
    // A missing object travels as false and an empty string; an object that is itself empty
    // travels with true, so the two stay distinct.
    return {name, object.has_value(), object.value_or(QString())};
}

} // namespace velmora::platform
