/*
 * Lets a second copy of the program call the running one over D-Bus: the running copy registers an
 * object with listen(), and the newcomer's requestReopen() ends up in its handler. Both sides
 * share the path and interface constants.
 */
#include "platform/appkit/ReopenService.h"

#include <QDBusMessage>

namespace velmora::platform {

ReopenService::ReopenService(QDBusConnection connection, Handler onReopen, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), onReopen_(std::move(onReopen)) {}

ReopenService::~ReopenService() {
    if (registered_)
        connection_.unregisterObject(QString::fromLatin1(objectPath));
}

bool ReopenService::listen() {
    // Only slots marked Q_SCRIPTABLE are exported, which here is Reopen.
    registered_ = connection_.registerObject(QString::fromLatin1(objectPath),
                                             QString::fromLatin1(contract::dbus::applicationInterface), this,
                                             QDBusConnection::ExportScriptableSlots);
    return registered_;
}

void ReopenService::Reopen() {
    if (onReopen_)
        onReopen_();
}

bool ReopenService::requestReopen(QDBusConnection connection, const QString& busName) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, QString::fromLatin1(objectPath),
                                       contract::dbus::applicationInterface, contract::dbus::reopenMethod);
    // Events keep being handled during the wait of up to 10 seconds; an error or time-out gives
    // false.
    const QDBusMessage reply = connection.call(call, QDBus::BlockWithGui, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace velmora::platform
