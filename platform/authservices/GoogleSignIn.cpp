/*
 * Signs a user in through the system browser with an OAuth authorization code flow and a listener
 * on the loopback address. signIn sets up the flow, its reply handler and a time limit, then
 * grant() leads to openAuthorizationAddress; once the token is granted, fetchProfile adds name and
 * e-mail where it can. Outcomes meet in finish, which releases what the attempt used and calls the
 * completion. The shared attempt_ counter ties callbacks to their attempt, so that late ones are
 * ignored.
 */
#include "platform/authservices/GoogleSignIn.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Workspace.h"
#include "platform/authservices/LoopbackReplyHandler.h"
#include "platform/foundation/JsonText.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace velmora::platform {

namespace {
// The length is given in raw bytes; the text is a third longer, without padding: 32 bytes become
// 43 characters and 48 become 64. PKCE allows a verifier of 43 to 128 characters, so the byte
// count used for it must not drop below 32.
QByteArray randomUrlSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
} // namespace

// The client secret and the profile address are not required: without the latter, fetchProfile
// finishes with the token alone.
bool GoogleSignIn::Configuration::isComplete() const {
    return !clientId.isEmpty() && authorizeUrl.isValid() && tokenUrl.isValid() && !authorizeUrl.isEmpty() &&
           !tokenUrl.isEmpty();
}

// The instance is a child of the application object, which deletes it. Call this only while that
// object exists, since the static pointer is not reset.
GoogleSignIn& GoogleSignIn::sharedInstance() {
    static GoogleSignIn* instance = new GoogleSignIn(qApp);
    return *instance;
}

GoogleSignIn::GoogleSignIn(QObject* parent) : QObject(parent) {}

GoogleSignIn::~GoogleSignIn() = default;

// No address is taken here, whatever it holds: the browser's answer comes in through the loopback
// listener.
bool GoogleSignIn::handle(const QUrl&) {
    return false;
}

// Does nothing when no sign-in is pending, which lets signIn call it unconditionally.
void GoogleSignIn::cancel() {
    if (completion_)
        finish(std::nullopt, Error{canceledErrorCode, QStringLiteral("The user canceled the sign-in flow.")});
}

void GoogleSignIn::signIn(QWidget* presentingWindow, Completion completion) {
    cancel();
    completion_ = std::move(completion);
    presentingWindow_ = presentingWindow;
    // Callbacks keep this number and compare it with attempt_, which finish also raises. If
    // attempt 1 is pending when signIn is called again, cancel raises the counter to 2 and the new
    // attempt gets 3, so a late reply carrying 1 is dropped.
    const quint64 attempt = ++attempt_;
    if (!configuration_.isComplete()) {
        // Posted so that the completion does not run inside signIn; the comparison drops it if the
        // attempt has ended or been replaced by then.
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt == attempt_)
                finish(std::nullopt,
                       Error{notConfiguredErrorCode, QStringLiteral("Google sign-in is not configured.")});
        });
        return;
    }

    network_ = new QNetworkAccessManager(this);
    // Sixty seconds for a single transfer, separate from the limit on the whole sign-in set
    // further down.
    network_->setTransferTimeout(60000);
    auto* flow = new QOAuth2AuthorizationCodeFlow(network_, this);
    flow_ = flow;
    // The handler gets a function rather than the state itself because the state is set further
    // down, after the handler is made. As a child of the flow it is deleted with it.
    auto* handler = new LoopbackReplyHandler([flow] { return flow->state(); }, flow);
    listener_ = handler;
    flow->setReplyHandler(handler);
    flow->setClientIdentifier(configuration_.clientId);
    flow->setClientIdentifierSharedKey(configuration_.clientSecret);
    flow->setAuthorizationUrl(configuration_.authorizeUrl);
    flow->setAccessTokenUrl(configuration_.tokenUrl);
    flow->setScope(QStringLiteral("openid email profile"));
    // The listener lets through only answers that carry this.
    flow->setState(QString::fromLatin1(randomUrlSafe(32)));

    // PKCE: the code is worth nothing to whoever catches it without this verifier.
    const QByteArray verifier = randomUrlSafe(48);
    // The challenge is the SHA-256 of the verifier's text, not of its raw bytes; its 32 bytes
    // become 43 characters.
    const QByteArray challenge =
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The browser's address carries only the challenge, and the verifier goes out with the token
    // request, where the provider can hash it and compare. replace() overwrites a value already
    // under the key instead of adding a second one.
    flow->setModifyParametersFunction(
        [verifier, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->replace(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->replace(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
            }
        });

    connect(flow, &QOAuth2AuthorizationCodeFlow::authorizeWithBrowser, this,
            [this, attempt](const QUrl& url) { openAuthorizationAddress(url, attempt); });
    connect(flow, &QOAuth2AuthorizationCodeFlow::granted, this, [this, attempt, flow] {
        if (attempt == attempt_)
            fetchProfile(flow->token());
    });
    connect(
        flow, &QAbstractOAuth2::error, this,
        [this, attempt](const QString& error, const QString& description, const QUrl&) {
            if (attempt != attempt_)
                return;
            // The person said no in the browser: the same as cancelling here.
            const int code = error == QLatin1String("access_denied") ? canceledErrorCode : unknownErrorCode;
            finish(std::nullopt,
                   Error{code, description.isEmpty() ? error : error + QStringLiteral(": ") + description});
        });
    // One failed token request may be reported by more than one of these signals. The first to
    // arrive ends the attempt and raises attempt_, so the others change nothing.
    connect(flow, &QAbstractOAuth::requestFailed, this, [this, attempt](QAbstractOAuth::Error) {
        if (attempt == attempt_)
            finish(std::nullopt, Error{unknownErrorCode, QStringLiteral("The token request failed.")});
    });
    connect(handler, &LoopbackReplyHandler::tokenRequestFailed, this,
            [this, attempt](const QString& description) {
                if (attempt == attempt_)
                    finish(std::nullopt, Error{unknownErrorCode, description});
            });
    // The timer is not stopped when the attempt ends; it still fires, and the comparison makes it
    // harmless to a later sign-in.
    QTimer::singleShot(timeoutMs_, this, [this, attempt] {
        if (attempt == attempt_ && completion_)
            finish(std::nullopt,
                   Error{canceledErrorCode, QStringLiteral("The sign-in was not completed in time.")});
    });
    // Without a listener the browser's answer could not arrive, so the flow is not started and no
    // browser opens.
    if (!handler->isListening()) {
        QTimer::singleShot(0, this, [this, attempt] {
            if (attempt == attempt_)
                finish(std::nullopt,
                       Error{unknownErrorCode, QStringLiteral("No loopback port for the sign-in.")});
        });
        return;
    }
    // Comes last, since the signals it leads to need the connections above.
    flow->grant();
}

quint16 GoogleSignIn::listenerPort() const {
    return listener_ && listener_->isListening() ? listener_->port() : 0;
}

// A set browser_ function replaces the desktop's opener. If the address cannot be opened, the
// signal reports it but the attempt goes on, until an answer, a cancellation or the time limit
// ends it.
void GoogleSignIn::openAuthorizationAddress(const QUrl& url, quint64 attempt) {
    if (browser_) {
        if (!browser_(url))
            emit authorizationAddressUnopened(url);
        return;
    }
    // The address carries the flow's state: it goes to the browser inside a page only this user can
    // read, never on a command line that every local user can list.
    QPointer<GoogleSignIn> self(this);
    // The opener may report back after this object is gone or another attempt has begun, hence the
    // guarded pointer and the comparison. The path is kept so that finish can have the page
    // removed.
    launchPage_ = Workspace::openUrlPrivately(url, [self, url, attempt](bool opened) {
        if (self && !opened && attempt == self->attempt_)
            emit self->authorizationAddressUnopened(url);
    });
}

void GoogleSignIn::fetchProfile(const QString& accessToken) {
    // The caller has just checked its attempt against attempt_, so the current value is the right
    // one to hold the reply to.
    const quint64 attempt = attempt_;
    if (configuration_.userInfoUrl.isEmpty() || !network_) {
        finish(User{accessToken, std::nullopt}, std::nullopt);
        return;
    }
    QNetworkRequest request(configuration_.userInfoUrl);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, accessToken, attempt] {
        reply->deleteLater();
        if (attempt != attempt_)
            return;
        // Without the profile the sign-in still stands; name and e-mail just stay unknown.
        std::optional<Profile> profile;
        if (reply->error() == QNetworkReply::NoError) {
            const json::Json o = json::objectOf(reply->readAll());
            const std::optional<QString> name = json::textMember(o, "name");
            const std::optional<QString> email = json::textMember(o, "email");
            // One of the two is enough for a profile, with the other left as an empty string; with
            // neither, the profile stays unset.
            if (email || name)
                profile = Profile{name.value_or(QString()), email.value_or(QString())};
        }
        finish(User{accessToken, profile}, std::nullopt);
    });
}

// The single end of an attempt. The completion is moved out and attempt_ raised first, so that
// callbacks still under way find their attempt over. The flow is deleted later because this can
// run inside one of its signals.
void GoogleSignIn::finish(std::optional<User> user, std::optional<Error> error) {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    ++attempt_;
    if (listener_)
        listener_->close();
    if (flow_)
        flow_->deleteLater();
    if (!launchPage_.isEmpty())
        Workspace::removePrivatePage(std::exchange(launchPage_, QString()));
    if (network_)
        network_->deleteLater();
    // A failed or cancelled attempt leaves the user of an earlier sign-in in place.
    if (user)
        currentUser_ = user;
    if (user && presentingWindow_) {
        // The person finished the sign-in in the browser and comes back to the window it started from.
        const Application::PersonsRequest asked;
        // The object above has a name so that it lives until this call has returned; an unnamed
        // temporary would already be gone.
        Application::shared().makeKey(presentingWindow_->window());
    }
    // Last, when the attempt's state has been dealt with, so the completion may call signIn again.
    if (completion)
        completion(std::move(user), std::move(error));
}

} // namespace velmora::platform
