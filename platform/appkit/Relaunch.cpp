#include "platform/appkit/Relaunch.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace velmora::platform {

void relaunch(RelaunchRequest request) {
    DispatchQueue::main().asyncAfter(request.delay, [request = std::move(request)] {
        QString program = request.program;
        QStringList arguments = request.arguments;
        // The installed entry names the program the desktop starts, wherever this copy was started from.
        const std::optional<QStringList> entry = program.isEmpty() && !request.desktopEntry.isEmpty()
                                                     ? DesktopEntry::command(request.desktopEntry)
                                                     : std::nullopt;
        if (entry) {
            program = entry->first();
            arguments = entry->mid(1) + arguments;
        }
        if (program.isEmpty())
            program = QCoreApplication::applicationFilePath();
        if (request.release)
            request.release();
        if (!arguments.contains(relaunchedArgument))
            arguments.prepend(relaunchedArgument);
        // One new copy per process: a copy that is on its way out (another request's completion may still
        // arrive while it quits) starts no second one, which would only find the first in its place.
        static bool started = false;
        if (!started)
            started = ChildProcess::startDetached(program, arguments);
        if (!started && entry) {
            // An entry whose program is gone: this copy's own program is still there.
            Log::warning("Relaunch", "relaunch(_:)", {QStringLiteral("cannot start ") + program});
            started = ChildProcess::startDetached(QCoreApplication::applicationFilePath(),
                                                  QStringList{relaunchedArgument} + request.arguments);
        }
        if (request.terminate)
            request.terminate();
        else
            Application::shared().terminate();
    });
}

bool waitUntilBusNameIsFree(const QString& busName, std::chrono::milliseconds timeout) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    QEventLoop loop;
    QDBusServiceWatcher watcher(busName, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // Asked after the watcher is in place, so that a release in between is not missed.
    if (!names->isServiceRegistered(busName).value())
        return true;
    loop.exec();
    return !names->isServiceRegistered(busName).value();
}

} // namespace velmora::platform
