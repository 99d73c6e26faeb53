/*
 * Starts the extension's program from the application's own folder unless its session-bus name
 * already has an owner.
 */
#include "platform/systemextensions/ExtensionProcess.h"

#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>

namespace velmora::platform {

QString ExtensionProcess::programPath() {
    QFileInfo info(QCoreApplication::applicationDirPath() + QLatin1Char('/') + programName());
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

bool ExtensionProcess::isRunning() {
    auto* iface = QDBusConnection::sessionBus().interface();
    // Without a session bus the extension counts as not running, so startIfNeeded() goes on to
    // launch it.
    if (!iface)
        return false;
    return iface->isServiceRegistered(
        DistributedNotificationCenter::busName(DistributedNotificationCenter::Program::Extension));
}

// The result does not wait for a newly started program to take its bus name, so isRunning() may
// still be false right afterwards.
bool ExtensionProcess::startIfNeeded() {
    if (isRunning())
        return true;
    const QString program = programPath();
    if (program.isEmpty())
        return false;
    // Detached for good: it keeps none of the application's input or output open.
    return ChildProcess::startDetached(program, {}, nullptr, ChildProcess::Streams::discarded);
}

} // namespace velmora::platform
