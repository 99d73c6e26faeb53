#pragma once

#include <QString>
#include <QVariantList>
#include <optional>

namespace velmora::platform {

// One distributed notification as it travels on the bus: the arguments (s name, b hasObject, s object) of
// the "Posted" signal.
struct PostedNotification {
    QString name;
    std::optional<QString> object;

    // Anyone on the session bus may send the signal: any other shape of arguments gives nullopt.
    static std::optional<PostedNotification> fromArguments(const QVariantList& arguments);
    QVariantList arguments() const;
};

} // namespace velmora::platform
