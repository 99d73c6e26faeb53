#pragma once

#include <functional>

// What the screens ask of the application shell's menus. The shell builds the screens, so they reach its
// menus through these handlers instead of its headers; the application's delegate installs them while it
// lives, and without one (a screen on its own) the requests do nothing.
namespace velmora::shellrequests {

// Enables the main menu's install and uninstall items by whether the camera extension is active.
std::function<void()>& cameraMenuItemsHandler();
// Shows in the status menu whether the page's effect is on.
std::function<void(bool on)>& effectIsOnHandler();

void updateCameraMenuItems();
void setEffectIsOn(bool on);

} // namespace velmora::shellrequests
