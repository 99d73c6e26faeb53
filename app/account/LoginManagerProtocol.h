#pragma once

#include "app/account/LoginDelegateProtocol.h"

namespace velmora {

// The sign-in service as the sign-in panel and the profile's view model hold it.
class LoginManagerProtocol {
public:
    virtual ~LoginManagerProtocol() = default;
    virtual LoginDelegateProtocol* loginDelegate() const = 0;
    virtual void setLoginDelegate(LoginDelegateProtocol* delegate) = 0;
    virtual void appleSignIn() = 0;
    virtual void googleSignIn() = 0;
    // Ends a sign-in in progress as cancelled; nothing when none runs.
    virtual void cancelSignIn() {}
};

} // namespace velmora
