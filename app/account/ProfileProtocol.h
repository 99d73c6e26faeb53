#pragma once

#include <QString>

namespace velmora {

// The profile panel's delegate: the window that hosts it. All calls come on the main thread.
class ProfileProtocol {
public:
    virtual ~ProfileProtocol() = default;
    // Asks for an address in a modal dialog; empty text when the user cancels.
    virtual QString promptWalletAddress() = 0;
    // Start linking or unlinking (attachWalletAddressToUser / detachWalletAddressFromUser) and return.
    virtual void startAttachWallet(const QString& address) = 0;
    virtual void startDetachWallet() = 0;
    // Posts "tabSwitchPublisher" with 1, then "loginUpdate".
    virtual void postSignOutUpdates() = 0;
};

} // namespace velmora
