/*
 * Runs Apple and Google sign-ins and trades the provider's token for the API's token pair. A
 * provider answers through a callback, the completion handler passes the token to
 * registerTokenOnServer and writes the identity to the keychain, and exchangeFinished later tells
 * the delegate how the exchange ended. A posted notification can start the same exchange without
 * any provider. Callbacks hold the service through a QPointer, because an answer can arrive after
 * the service is destroyed. The Google client is shared by the whole process, so a flag and an
 * attempt number record whether the running sign-in belongs to this service.
 */
#include "app/account/LoginService.h"

#include "app/core/logging/SecretRedactor.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/TokensManager.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

namespace velmora {

using platform::AppConfig;
using platform::AppleIDAuthorization;
using platform::GoogleSignIn;
namespace config = platform::config;

namespace {
const QString caller = QStringLiteral("LoginService");

// Keychain writes of a sign-in: a failure leaves the earlier item and is not reported further.
void store(const QString& key, const QString& value) {
    Locker::shared().set(key, value);
}

GoogleSignIn::Configuration googleConfiguration() {
    auto& settings = AppConfig::shared();
    GoogleSignIn::Configuration c;
    c.clientId = settings.required(config::googleClientId);
    c.clientSecret = settings.string(config::googleClientSecret);
    // Registered as soon as it is read, before the configuration reaches the client.
    SecretRedactor::remember(c.clientSecret);
    c.authorizeUrl = QUrl(settings.required(config::googleAuthorizeUrl));
    c.tokenUrl = QUrl(settings.required(config::googleTokenUrl));
    c.userInfoUrl = QUrl(settings.string(config::googleUserInfoUrl));
    return c;
}

AppleIDAuthorization::Configuration appleConfiguration() {
    auto& settings = AppConfig::shared();
    return {settings.required(config::appleClientId), QUrl(settings.required(config::appleAuthorizeUrl)),
            QUrl(settings.required(config::appleRedirectUrl))};
}

void trackGoogle(const QString& event) {
    // With the product flag: the event carries the last selected look.
    AmplitudeAgent::shared().trackEvent(event, std::nullopt, std::nullopt, true);
}
} // namespace

LoginService::LoginService(std::shared_ptr<NetworkerProtocol> networker, QObject* parent)
    : QObject(parent), networker_(std::move(networker)) {
    // Lets code that holds no reference to this service ask for an exchange; the payload is
    // checked in registerTokenOnServerFromNotification.
    platform::NotificationCenter::defaultCenter().addObserver(
        contract::notification::registerTokenOnServer, this,
        [this](const platform::Notification& n) { registerTokenOnServerFromNotification(n.userInfo); });
    connect(&GoogleSignIn::sharedInstance(), &GoogleSignIn::authorizationAddressUnopened, this,
            [this](const QUrl& url) {
                // The signal comes from the shared client, so a service that did not start the
                // running sign-in must stay quiet, or its delegate would show an address belonging
                // to someone else's attempt.
                if (!googleRunning_)
                    return;
                Log::error(caller, QStringLiteral("googleSignIn()"),
                           {QStringLiteral("no browser took the sign-in address")});
                if (auto* delegate = loginDelegate())
                    delegate->showAuthorizationAddress(url);
            });
}

LoginService::~LoginService() = default;

LoginDelegateProtocol* LoginService::loginDelegate() const {
    if (!loginDelegate_)
        return nullptr;
    // A delegate that is an object and has gone away is no delegate.
    if (dynamic_cast<QObject*>(loginDelegate_) && !loginDelegateObject_)
        return nullptr;
    return loginDelegate_;
}

void LoginService::setLoginDelegate(LoginDelegateProtocol* delegate) {
    loginDelegate_ = delegate;
    // The tracking pointer stays null for a delegate that is not a QObject. Such a delegate is not
    // noticed when it goes away, so its owner must call setLoginDelegate(nullptr) before
    // destroying it.
    loginDelegateObject_ = dynamic_cast<QObject*>(delegate);
}

QWidget* LoginService::presentationAnchor() const {
    // The panel's own window, where the person started the sign-in. Qt lists top-level windows in no
    // particular order: the first visible one may be the guides, which a return would bring to the front.
    if (auto* panel = qobject_cast<QWidget*>(loginDelegateObject_.data()); panel && panel->isVisible())
        return panel->window();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isVisible() && w->isWindow())
            return w;
    // The last resort may be a hidden window, or null when there are no windows at all, so a
    // caller that needs a visible one has to test the result, as googleSignIn does.
    return windows.isEmpty() ? nullptr : windows.first();
}

void LoginService::appleSignIn() {
    // Held as a member so that the request outlives this call. A second tap replaces the object
    // and so destroys the previous authorization.
    appleAuthorization_ = std::make_unique<AppleIDAuthorization>(appleConfiguration());
    QPointer<LoginService> self(this);
    appleAuthorization_->performRequests(presentationAnchor(),
                                         [self](std::optional<AppleIDAuthorization::Credential> credential,
                                                std::optional<AppleIDAuthorization::Error> error) {
                                             if (!self)
                                                 return;
                                             if (credential)
                                                 self->appleAuthorizationDidComplete(*credential);
                                             else if (error)
                                                 self->appleAuthorizationDidFail(*error);
                                         });
}

void LoginService::appleAuthorizationDidComplete(const AppleIDAuthorization::Credential& credential) {
    // Both early failures pass false for toggleUI, since Apple sign-in has no progress sheet to
    // take down. They return before anything is stored, so the earlier keychain identity stays.
    if (!credential.identityToken) {
        if (auto* delegate = loginDelegate())
            delegate->signIn(
                Result<bool>::failure(CustomError::custom(QStringLiteral("Unable to fetch identity token"))),
                false);
        return;
    }
    const QByteArray& bytes = *credential.identityToken;
    const QString token = QString::fromUtf8(bytes);
    // fromUtf8 does not fail on bad input but puts a replacement character in its place, so only
    // encoding the text again reveals it: a lone byte FF comes back as EF BF BD and the comparison
    // fails.
    if (token.toUtf8() != bytes) {
        if (auto* delegate = loginDelegate())
            delegate->signIn(Result<bool>::failure(CustomError::custom(
                                 QStringLiteral("Unable to serialize token string from data"))),
                             false);
        return;
    }
    SecretRedactor::remember(token);
    registerTokenOnServer(token, VLLoginType::apple);
    store(QStringLiteral("identityTokenApple"), token);
    store(QStringLiteral("loginTypeKey"), rawValue(VLLoginType::apple).toUpper());
    // Apple hands over the name and e-mail only at the first authorization of an app. Writing them
    // only when present keeps the stored values through later sign-ins.
    if (credential.fullName) {
        // Joining a list avoids a stray space when only one of the two names is given.
        QStringList parts;
        if (credential.fullName->givenName)
            parts << *credential.fullName->givenName;
        if (credential.fullName->familyName)
            parts << *credential.fullName->familyName;
        store(QStringLiteral("fullNameApple"), parts.join(QLatin1Char(' ')));
    }
    if (credential.email)
        store(QStringLiteral("emailApple"), *credential.email);
}

QString LoginService::appleErrorText(int code) {
    switch (code) {
    case AppleIDAuthorization::unknown:
        return QStringLiteral("Unknown");
    case AppleIDAuthorization::canceled:
        return QStringLiteral("Canceled");
    case AppleIDAuthorization::invalidResponse:
        return QStringLiteral("Invalid Respone");
    case AppleIDAuthorization::notHandled:
        return QStringLiteral("Not handled");
    case AppleIDAuthorization::failed:
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("Default");
    }
}

void LoginService::appleAuthorizationDidFail(const AppleIDAuthorization::Error& error) {
    const QString function = QStringLiteral("authorizationController(controller:didCompleteWithError:)");
    const QString text =
        QStringLiteral("Error(code: %1, \"%2\")").arg(error.code).arg(error.localizedDescription);
    Log::error(caller, function, {text});
    Log::error(caller, function, {QStringLiteral("❌ ASAuthorizationError:"), text});
    Log::out({appleErrorText(error.code)});
}

void LoginService::googleSignIn() {
    GoogleSignIn& client = GoogleSignIn::sharedInstance();
    client.setConfiguration(googleConfiguration());
    QWidget* window = presentationAnchor();
    // Without a visible window no attempt begins: the number and the flag below keep their values
    // and the delegate is not called.
    if (!window || !window->isVisible())
        return;
    QPointer<LoginService> self(this);
    // The number tells a late answer from the current one. If attempt 2 starts while 1 is still
    // running, the answer to 1 finds googleAttempt_ at 2 and leaves googleRunning_ true. Both
    // fields are set before client.signIn, so even an answer delivered inside that call finds them
    // right.
    const quint64 attempt = ++googleAttempt_;
    googleRunning_ = true;
    client.signIn(window, [self, attempt](std::optional<GoogleSignIn::User> user,
                                          std::optional<GoogleSignIn::Error> error) {
        if (self) {
            if (self->googleAttempt_ == attempt)
                self->googleRunning_ = false;
            self->googleSignInDidComplete(user, error);
            return;
        }
        // The service is gone: the identity is still kept and the event sent, nothing is
        // exchanged.
        LoginService orphan(nullptr);
        // The null networker is what makes the completion skip the exchange, and with no delegate
        // set nobody is told of the outcome.
        orphan.googleSignInDidComplete(user, error);
    });
}

void LoginService::cancelSignIn() {
    // The client is shared, so cancelling without this check could end a sign-in that another
    // service started.
    if (googleRunning_)
        GoogleSignIn::sharedInstance().cancel();
    if (appleAuthorization_)
        appleAuthorization_->cancel();
}

void LoginService::googleSignInDidComplete(const std::optional<GoogleSignIn::User>& user,
                                           const std::optional<GoogleSignIn::Error>& error) {
    if (error || !user) {
        // An answer with neither user nor error is treated as a failure with the unknown code and
        // an empty description.
        const GoogleSignIn::Error e = error.value_or(GoogleSignIn::Error{GoogleSignIn::unknownErrorCode, {}});
        // A cancellation gets an extra line of output but then takes the same path as other
        // failures, so the delegate hears of it and can remove its sheet.
        if (e.code == GoogleSignIn::canceledErrorCode)
            Log::out({QStringLiteral("⚠️"), e.localizedDescription});
        Log::error(caller, QStringLiteral("googleSignIn()"),
                   {QStringLiteral("Error(code: %1, \"%2\")").arg(e.code).arg(e.localizedDescription)});
        if (auto* delegate = loginDelegate())
            delegate->signIn(Result<bool>::failure(CustomError::custom(e.localizedDescription)), true);
        trackGoogle(QStringLiteral("desktop_GmailLoginFailure"));
        return;
    }
    SecretRedactor::remember(user->accessToken);
    // The exchange uses the token of the client's current user, while the keychain entries below
    // come from the user passed in.
    if (const auto& current = GoogleSignIn::sharedInstance().currentUser(); current && networker_)
        registerTokenOnServer(current->accessToken, VLLoginType::google);
    store(QStringLiteral("identityTokenGoogle"), user->accessToken);
    store(QStringLiteral("loginTypeKey"), rawValue(VLLoginType::google).toUpper());
    if (user->profile) {
        store(QStringLiteral("fullNameGoogle"), user->profile->name);
        store(QStringLiteral("emailGoogle"), user->profile->email);
    }
    // Marks Google's answer only; the API exchange reports separately through exchangeFinished and
    // may still fail.
    trackGoogle(QStringLiteral("desktop_GmailLoginSuccess"));
}

void LoginService::registerTokenOnServer(const QString& token, VLLoginType loginType) {
    if (!networker_)
        return;
    // Repeated here although the sign-in handlers do it too, because a token from a notification
    // reaches this method directly.
    SecretRedactor::remember(token);
    const TokenRequest request = convertTokenRequest(token, loginType);
    // Stays unset when the request has no body, which differs from sending an empty JSON object.
    std::optional<QByteArray> body;
    if (request.body)
        body = QJsonDocument(QJsonObject::fromVariantMap(*request.body)).toJson(QJsonDocument::Compact);
    const QUrl url = makeApiURL(request.path, request.queryItems);
    const HeaderSet headers = tokenRequestHeaders(loginType != VLLoginType::apple);
    QPointer<LoginService> self(this);
    // The login type of this sign-in travels with its request, so the answer never depends on what the
    // keychain holds by then.
    networker_->get<TokenConvertModel>(url, HttpMethod::post, headers, body,
                                       [self, loginType](Result<TokenConvertModel> result) {
                                           // The pair is stored before the delegate is told,
                                           // because loginSucceeded relies on the tokens being
                                           // there to fetch the user. It stands outside the check
                                           // of self, so a session is still set up when the
                                           // service has gone in the meantime.
                                           if (result)
                                               UserSessionManager::shared().setTokens(result.value());
                                           if (self)
                                               self->exchangeFinished(result, loginType);
                                       });
}

void LoginService::exchangeFinished(const Result<TokenConvertModel>& result, VLLoginType loginType) {
    // Only Google sign-in shows a progress sheet, so only its outcome asks for one to be taken
    // down.
    const bool toggleUI = loginType == VLLoginType::google;
    if (!result) {
        Log::out({QStringLiteral("error ") + result.error().text});
        Log::error(caller, QStringLiteral("registerTokenOnServer(token:loginType:)"),
                   {result.error().description()});
        // The panel hears of a failed exchange too, so its sheet never stays up.
        if (auto* delegate = loginDelegate())
            delegate->signIn(Result<bool>::failure(result.error()), toggleUI);
        return;
    }
    if (auto* delegate = loginDelegate())
        delegate->signIn(Result<bool>::success(true), toggleUI);
}

void LoginService::registerTokenOnServerFromNotification(const QVariantMap& userInfo) {
    const QVariant token = userInfo.value(QStringLiteral("token"));
    const QVariant type = userInfo.value(QStringLiteral("loginType"));
    // The types must match exactly: a login type sent as text or as a number is dropped, and so is
    // a missing key, which yields an invalid variant. The sender gets no sign of it.
    if (token.typeId() != QMetaType::QString || type.metaType() != QMetaType::fromType<VLLoginType>())
        return;
    registerTokenOnServer(token.toString(), type.value<VLLoginType>());
}

} // namespace velmora
