/*
 * Turns a guide identifier into an open window and keeps the controller in windows_, since the
 * controller owns the window and destroying it would close the guide.
 */
#include "app/setup/guides/PlatformViewController.h"

#include "platform/foundation/UserDefaults.h"

namespace velmora {

bool PlatformViewController::openTutorialWindow(const QString& identifier) {
    auto controller = TutorialWindowController::fromIdentifier(identifier);
    if (!controller)
        return false;
    platform::UserDefaults::standard().set("didReadInstructions", true);
    controller->window()->makeKeyAndOrderFront();
    windows_.push_back(std::move(controller));
    return true;
}

} // namespace velmora
