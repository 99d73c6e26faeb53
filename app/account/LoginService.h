#pragma once

#include "app/account/LoginManagerProtocol.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/VLLoginType.h"
#include "platform/authservices/AppleIDAuthorization.h"
#include "platform/authservices/GoogleSignIn.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QWidget;

namespace velmora {

// Runs Sign in with Apple and Google sign-in, trades the provider's token for the API's token pair
// ("auth/convert-token"), keeps the sign-in identity in the keychain and the pair in the session, and
// tells its delegate (the sign-in panel) how each sign-in ended. Main thread only.
class LoginService : public QObject, public LoginManagerProtocol {
    Q_OBJECT
public:
    explicit LoginService(std::shared_ptr<NetworkerProtocol> networker, QObject* parent = nullptr);
    ~LoginService() override;

    NetworkerProtocol& networker() const { return *networker_; }

    // LoginManagerProtocol
    LoginDelegateProtocol* loginDelegate() const override;
    void setLoginDelegate(LoginDelegateProtocol* delegate) override;
    void appleSignIn() override;
    void googleSignIn() override;
    void cancelSignIn() override;

    // Exchanges a provider token for the API pair; the outcome reaches the delegate.
    void registerTokenOnServer(const QString& token, VLLoginType loginType);

    // The window a provider's sheet or browser return belongs to: the sign-in panel's window while it
    // shows, else the active one, else the first visible window, else the first window at all.
    QWidget* presentationAnchor() const;

    // Handlers of the providers' answers (the Apple one also serves tests with a credential of their own).
    void appleAuthorizationDidComplete(const platform::AppleIDAuthorization::Credential& credential);
    void appleAuthorizationDidFail(const platform::AppleIDAuthorization::Error& error);
    void googleSignInDidComplete(const std::optional<platform::GoogleSignIn::User>& user,
                                 const std::optional<platform::GoogleSignIn::Error>& error);

    // The printed text of an Apple authorization error code.
    static QString appleErrorText(int code);

private:
    void registerTokenOnServerFromNotification(const QVariantMap& userInfo);
    void exchangeFinished(const Result<TokenConvertModel>& result, VLLoginType loginType);

    std::shared_ptr<NetworkerProtocol> networker_;
    LoginDelegateProtocol* loginDelegate_ = nullptr;
    // The delegate is an object of its own; this notices when it is gone.
    QPointer<QObject> loginDelegateObject_;
    std::unique_ptr<platform::AppleIDAuthorization> appleAuthorization_;
    // This service started the Google sign-in that runs now.
    bool googleRunning_ = false;
    quint64 googleAttempt_ = 0;
};

} // namespace velmora
