#pragma once

namespace velmora {

// The sign-in panel's delegate: the window that hosts it.
class LoginProtocol {
public:
    virtual ~LoginProtocol() = default;
    // Shows the side menu again, slides the panel out and removes it.
    virtual void closeLoginView() = 0;
    // The API tokens are stored: fetch the user, then close the panel when that worked.
    virtual void loginSucceeded() = 0;
};

} // namespace velmora
