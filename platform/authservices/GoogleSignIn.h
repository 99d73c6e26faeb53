#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QOAuth2AuthorizationCodeFlow;
class QWidget;

namespace velmora::platform {

class LoopbackReplyHandler;

// The Google sign-in client: OAuth 2 authorization code with PKCE in the user's browser, the browser sent
// back to a listener on 127.0.0.1 (a free port), then the provider's user-info for name and e-mail.
class GoogleSignIn : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString clientId;
        QString clientSecret;
        QUrl authorizeUrl;
        QUrl tokenUrl;
        QUrl userInfoUrl;
        bool isComplete() const;
    };
    struct Profile {
        QString name;
        QString email;
    };
    struct User {
        QString accessToken;
        std::optional<Profile> profile;
    };
    struct Error {
        int code = 0;
        QString localizedDescription;
    };
    // The codes a completion may carry.
    static constexpr int unknownErrorCode = -1;
    static constexpr int canceledErrorCode = -5;
    static constexpr int notConfiguredErrorCode = -6;

    // Exactly one of the two is set.
    using Completion = std::function<void(std::optional<User> result, std::optional<Error> error)>;
    // Opens the authorization address; false when it could not. The desktop's browser unless replaced
    // (tests drive their own).
    using Browser = std::function<bool(const QUrl&)>;

    static GoogleSignIn& sharedInstance();
    explicit GoogleSignIn(QObject* parent = nullptr);
    ~GoogleSignIn() override;

    void setConfiguration(const Configuration& configuration) { configuration_ = configuration; }
    const Configuration& configuration() const { return configuration_; }
    void setBrowser(Browser browser) { browser_ = std::move(browser); }
    // How long a started sign-in waits for the browser to come back before it ends as cancelled.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

    // Starts a sign-in; a sign-in still running ends as cancelled first. The completion runs once, on
    // the main thread. `presentingWindow` is the window the sign-in belongs to (raised on return).
    void signIn(QWidget* presentingWindow, Completion completion);
    // Ends a running sign-in as cancelled.
    void cancel();
    bool isSigningIn() const { return static_cast<bool>(completion_); }
    // The loopback port of the running sign-in's listener; 0 when none listens.
    quint16 listenerPort() const;
    // The user of the last successful sign-in.
    const std::optional<User>& currentUser() const { return currentUser_; }
    void signOut() { currentUser_.reset(); }
    // Addresses opened with the application: the loopback flow needs none, so nothing is handled.
    bool handle(const QUrl& url);

signals:
    // No browser took the authorization address: the person may open it by hand.
    void authorizationAddressUnopened(const QUrl& url);

private:
    void openAuthorizationAddress(const QUrl& url, quint64 attempt);
    void finish(std::optional<User> user, std::optional<Error> error);
    void fetchProfile(const QString& accessToken);

    Configuration configuration_;
    Browser browser_;
    int timeoutMs_ = 5 * 60 * 1000;
    Completion completion_;
    std::optional<User> currentUser_;
    QPointer<QWidget> presentingWindow_;
    QPointer<QOAuth2AuthorizationCodeFlow> flow_;
    QPointer<QNetworkAccessManager> network_;
    QPointer<LoopbackReplyHandler> listener_;
    // The page that hands the address to the browser, readable by this user only.
    QString launchPage_;
    quint64 attempt_ = 0;
};

} // namespace velmora::platform
