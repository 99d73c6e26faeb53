#include "platform/appkit/Relaunch.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/appkit/NetWm.h"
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

namespace {

// The new copy is the person's launch, made by their click in our window: announced to the window manager
// as a launcher announces one (startup notification), with the click's time, and handed to the new copy in
// DESKTOP_STARTUP_ID, which Qt passes on with its first window. The window manager then weighs that time
// against what the person did since, as for any program started from a click.
void announceLaunch(uint32_t clickTime) {
    xcb_connection_t* c = netwm::connection();
    if (!c || clickTime == 0)
        return;
    static int launches = 0;
    const QByteArray id = QCoreApplication::applicationName().toUtf8().replace(' ', '_') + '-' +
                          QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                          QByteArray::number(++launches) + "_TIME" + QByteArray::number(clickTime);
    netwm::sendStartupMessage(c, "new: ID=" + id + " NAME=\"" +
                                     QCoreApplication::applicationName().toUtf8().replace('"', ' ') +
                                     "\" SCREEN=0 TIMESTAMP=" + QByteArray::number(clickTime));
    qputenv("DESKTOP_STARTUP_ID", id);
}

} // namespace

void relaunch(RelaunchRequest request) {
    // The click that asked for it; the new copy starts after the delay, when later input may have come.
    const uint32_t clickTime = Application::shared().lastInputTime();
    DispatchQueue::main().asyncAfter(request.delay, [request = std::move(request), clickTime] {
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
            announceLaunch(clickTime);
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
