/*
 * Keeps each menu handler in a function-local static that its accessor returns by reference, so
 * installing one is a plain assignment; a request with no handler set does nothing.
 */
#include "app/core/rest/ShellRequests.h"

namespace velmora::shellrequests {

std::function<void()>& cameraMenuItemsHandler() {
    static std::function<void()> handler;
    return handler;
}

std::function<void(bool on)>& effectIsOnHandler() {
    static std::function<void(bool on)> handler;
    return handler;
}

void updateCameraMenuItems() {
    if (const auto& handler = cameraMenuItemsHandler())
        handler();
}

void setEffectIsOn(bool on) {
    if (const auto& handler = effectIsOnHandler())
        handler(on);
}

} // namespace velmora::shellrequests
