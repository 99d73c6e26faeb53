/*
 * Turns each owner change of one bus name into an immediate changed() and a limited run of timed
 * repeats, which settled() cuts short.
 */
#include "platform/systemextensions/ExtensionPresence.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace velmora::platform {

ExtensionPresence::ExtensionPresence(const QString& busName, QObject* parent)
    : QObject(parent), busName_(busName),
      watcher_(new QDBusServiceWatcher(busName, QDBusConnection::sessionBus(),
                                       QDBusServiceWatcher::WatchForOwnerChange, this)) {
    settle_.setInterval(settleIntervalMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (--remaining_ <= 0)
            settle_.stop();
        emit changed();
    });
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A change during a running series starts the count afresh: 16 ticks of 500 ms
                // repeat changed() for about 8 seconds.
                remaining_ = settleTicks;
                settle_.setInterval(settleIntervalMs);
                settle_.start();
                emit changed();
                if (!newOwner.isEmpty())
                    emit started();
            });
}

} // namespace velmora::platform

namespace velmora::platform {

bool ExtensionPresence::nameOwned() const {
    auto* iface = QDBusConnection::sessionBus().interface();
    // Without a bus interface, or when the query fails, the name counts as not owned.
    return iface && iface->isServiceRegistered(busName_).value();
}

} // namespace velmora::platform
