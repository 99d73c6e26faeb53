/*
 * Linking and unlinking are one PUT request that differs only in the address in its body and the
 * operation name in the log. The answer is handled on the application's thread, where the
 * session's user is replaced and observers are told.
 */
#include "app/account/WalletAddress.h"

#include "app/core/rest/CurrentUserModel.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>

namespace velmora {

namespace {

QFuture<bool> editWalletAddress(const std::optional<QString>& address, const QString& function) {
    // The continuation captures this pointer as well, so the networker lives until the answer is
    // handled.
    auto networker = std::make_shared<Networker>();
    return networker
        ->getAsync<CurrentUserModel>(makeApiURL(QStringLiteral("user/edit/")), HttpMethod::put,
                                     defaultApiHeaders(), walletAddressBody(address))
        .then(qApp, [networker, address, function](Result<CurrentUserModel> result) {
            if (!result) {
                Log::error(QStringLiteral("MainInterfaceViewController"), function,
                           {result.error().description()});
                showAlert(QStringLiteral("Invalid wallet address"),
                          QStringLiteral("Check your address abd try again"));
                // Whatever the error was, the session is left as it is and no notification is
                // posted.
                return false;
            }
            // The session is updated before the posts because ProfileView builds its wallet title
            // from the session's user when walletAddressUpdate arrives.
            UserSessionManager::shared().setCurrentUser(result.value());
            auto& center = platform::NotificationCenter::defaultCenter();
            center.post(contract::notification::tabSwitchPublisher, std::any(1));
            // The address as it was sent, not as the server wrote it back.
            center.post(contract::notification::walletAddressUpdate,
                        std::any(address.value_or(QStringLiteral("none"))));
            return true;
        });
}

} // namespace

QByteArray walletAddressBody(const std::optional<QString>& address) {
    nlohmann::json body = nlohmann::json::object();
    // The key is written even without an address: unlinking sends {"wallet_address":null}, not an
    // empty object.
    body["wallet_address"] = address ? nlohmann::json(address->toStdString()) : nlohmann::json(nullptr);
    return QByteArray::fromStdString(body.dump());
}

QFuture<bool> attachWalletAddressToUser(const QString& address) {
    return editWalletAddress(address, QStringLiteral("attachWalletAddressToUser(_:)"));
}

QFuture<bool> detachWalletAddressFromUser() {
    return editWalletAddress(std::nullopt, QStringLiteral("detachWalletAddressFromUser()"));
}

} // namespace velmora
