#pragma once

#include <QFuture>
#include <QString>

namespace velmora {

// Links a wallet address to the signed-in user, or unlinks it, through "user/edit/". On success the
// session's user becomes the server's answer and "tabSwitchPublisher" (1), then "walletAddressUpdate"
// (the address sent, or "none") are posted; on failure the alert "Invalid wallet address" is shown and
// nothing changes. The futures finish on the main thread with true on success; callers may drop them.
QFuture<bool> attachWalletAddressToUser(const QString& address);
QFuture<bool> detachWalletAddressFromUser();

// The request body: {"wallet_address": address}, or null when there is no address.
QByteArray walletAddressBody(const std::optional<QString>& address);

} // namespace velmora
