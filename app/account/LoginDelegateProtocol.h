#pragma once

#include "app/core/rest/CustomError.h"

#include <QUrl>

namespace velmora {

// Told how a sign-in ended. `toggleUI`: the sign-in panel's progress sheet, shown for Google sign-in, is
// to be taken down.
class LoginDelegateProtocol {
public:
    virtual ~LoginDelegateProtocol() = default;
    virtual void signIn(const Result<bool>& result, bool toggleUI) = 0;
    // No browser could be opened for the sign-in: the address to open by hand.
    virtual void showAuthorizationAddress(const QUrl& url) { Q_UNUSED(url); }
};

} // namespace velmora
