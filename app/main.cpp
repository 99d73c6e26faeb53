#include "app/core/views/AppFonts.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ShellServices.h"
#include "platform/appkit/Relaunch.h"
#include "platform/appkit/ReopenService.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/webengine/WebEngineSetup.h"

#include <QApplication>
#include <algorithm>
#include <utility>

int main(int argc, char** argv) {
    // Before anything is written or any thread started: the umask is the whole process's.
    velmora::platform::Folders::keepPrivate();
    // The camera page's WebRTC must work on loopback; the engine reads its switches at start.
    velmora::platform::WebEngineSetup::applyCommandLineFlags();
    QApplication app(argc, argv);
    // What the start finds wrong before the loggers exist (damaged settings, a crash note, the analytics
    // queue) is logged once they do.
    velmora::shellservices::holdEarlyLogRecords();
    // The views' faces, before any view asks for them by name.
    velmora::appfonts::registerFonts();
    using Center = velmora::platform::DistributedNotificationCenter;
    using velmora::platform::ReopenService;
    const QString ownName = Center::busName(Center::Program::Application);
    // A relaunched copy takes over from the one that started it, once that one has let go of the name.
    if (QCoreApplication::arguments().contains(velmora::platform::relaunchedArgument) &&
        !velmora::platform::waitUntilBusNameIsFree(ownName, std::chrono::seconds(20)))
        velmora::Log::console("The copy that relaunched the application still holds its session bus name");
    if (!Center::shared().setOwnProgram(Center::Program::Application)) {
        // Opened again while a copy runs: that copy comes to the front and this one ends.
        if (ReopenService::requestReopen(QDBusConnection::sessionBus(), ownName))
            return 0;
        velmora::Log::console(
            "No session bus name for the application: notifications to the camera extension are off");
    }
    // Kept until the event loop ends: the application object does not own its delegate.
    static velmora::AppDelegate* delegate = new velmora::AppDelegate;
    static ReopenService* reopen = new ReopenService(QDBusConnection::sessionBus(), [] {
        const auto windows = QApplication::topLevelWidgets();
        if (delegate)
            delegate->applicationShouldHandleReopen(
                std::any_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }));
    });
    reopen->listen();
    delegate->launch();
    const int code = app.exec();
    // The windows go while the application object is still there: their QML engines and web pages are
    // taken down in order instead of being left to the end of the process.
    delete std::exchange(delegate, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
