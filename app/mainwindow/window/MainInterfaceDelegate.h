#pragma once

namespace velmora {

// What the camera area and the side menu ask of the main window's controller: the profile panel for a
// signed-in user, else the sign-in panel.
class MainInterfaceDelegate {
public:
    virtual ~MainInterfaceDelegate() = default;
    virtual void showProfile() = 0;
    // `canClose` false: the panel refuses to close until the user signs in.
    virtual void addLoginView(bool canClose = true) = 0;
};

} // namespace velmora
