#include "platform/appkit/Relaunch.h"

#include "platform/appkit/Application.h"
#include "platform/dispatch/DispatchQueue.h"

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
        const QString program =
            request.program.isEmpty() ? QCoreApplication::applicationFilePath() : request.program;
        if (request.release)
            request.release();
        QStringList arguments = request.arguments;
        if (!arguments.contains(relaunchedArgument))
            arguments.prepend(relaunchedArgument);
        // One new copy per process: a copy that is on its way out (another request's completion may still
        // arrive while it quits) starts no second one, which would only find the first in its place.
        static bool started = false;
        if (!started)
            started = QProcess::startDetached(program, arguments);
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
