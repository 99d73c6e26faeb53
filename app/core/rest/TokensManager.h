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

// How one refresh ended for everyone who waited for it.
struct RefreshOutcome {
    enum class Kind { refreshed, failed, superseded };
    Kind kind = Kind::failed;
    CustomError error;
    bool refreshed() const { return kind == Kind::refreshed; }
};

// Trades the refresh token for a new pair and stores it in the session. One refresh runs at a time: a
// request for one while another is in flight waits for that one's outcome, since the server may refuse
// a refresh token that was already traded. A refresh answered after the session changed (a sign-out,
// another sign-in) is dropped. Main thread.
class TokensManager {
public:
    static TokensManager& shared();
    explicit TokensManager(std::unique_ptr<NetworkerProtocol> networker);

    NetworkerProtocol& networker() { return *networker_; }

    // Returns at once; the completion (true: a new pair is stored) runs on the main thread.
    void refreshToken(std::function<void(bool)> completion = {});
    // The same, telling a refresh dropped because the session changed from a failed one.
    void refresh(std::function<void(const RefreshOutcome&)> completion);
    bool refreshInFlight() const { return flight_ != nullptr; }
    // True after storing a new pair, else the failure; fulfilled on the main thread.
    QFuture<Result<bool>> refreshTokenAsync();
    // Refreshes when the stored expiry date has passed.
    void refreshTokenIfExpired();
    void updateRefreshToken() { refreshToken(); }

    // The pair in a token answer, or the message naming the first member that is missing or mistyped.
    static Result<TokenConvertModel> parseTokenAnswer(const QByteArray& body);

private:
    struct Flight;
    void finish(const std::shared_ptr<Flight>& flight, const RefreshOutcome& outcome);
    void finishWithTokenAnswer(const std::shared_ptr<Flight>& flight, const QByteArray& answer, bool signsIn);
    std::shared_ptr<Flight> join(std::function<void(const RefreshOutcome&)> waiter, bool* started);

    std::unique_ptr<NetworkerProtocol> networker_;
    std::shared_ptr<Flight> flight_;
};

} // namespace velmora
