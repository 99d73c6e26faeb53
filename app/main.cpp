#include "app/core/AppDelegate.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Kept for the whole run: the application object does not own its delegate.
    static velmora::AppDelegate* delegate = new velmora::AppDelegate;
    using Center = velmora::platform::DistributedNotificationCenter;
    if (!Center::shared().setOwnProgram(Center::Program::Application))
        qWarning("No session bus name for the application: notifications to the camera extension are off");
    delegate->launch();
    return app.exec();
}
