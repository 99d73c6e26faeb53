#pragma once

#include "app/core/rest/ApiEnvironment.h"
#include "app/core/rest/CustomError.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/VLLoginType.h"

#include <QFuture>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// One token request: path under the API base, query items, JSON body members.
struct TokenRequest {
    QString path;
    QueryItems queryItems;
    std::optional<QVariantMap> body;
    // A refresh in a guest session keeps a guest a guest.
    bool usesGuestRefreshToken = false;
};

// The refresh request with the environment's client and the stored refresh token (the environment's
// fallback token when none is stored).
TokenRequest refreshTokenRequest();
TokenRequest convertTokenRequest(const QString& token, VLLoginType loginType);
// "Content-Type", plus "Velmora-DeviceCamera" when asked; never a bearer token.
HeaderSet tokenRequestHeaders(bool withDeviceCamera);

// Trades the refresh token for a new pair and stores it in the session.
class TokensManager {
public:
    static TokensManager& shared();
    explicit TokensManager(std::unique_ptr<NetworkerProtocol> networker);

    NetworkerProtocol& networker() { return *networker_; }

    // Returns at once; the completion (true: a new pair is stored) runs on the main thread.
    void refreshToken(std::function<void(bool)> completion = {});
    // True after storing a new pair, else the failure; fulfilled on the main thread.
    QFuture<Result<bool>> refreshTokenAsync();
    // Refreshes when the stored expiry date has passed.
    void refreshTokenIfExpired();
    void updateRefreshToken() { refreshToken(); }

    // The pair in a token answer, or the message naming the first member that is missing or mistyped.
    static Result<TokenConvertModel> parseTokenAnswer(const QByteArray& body);

private:
    std::unique_ptr<NetworkerProtocol> networker_;
};

} // namespace velmora
