/*
 * Runs a web sign-in in a window-modal sheet and hands the caller either a credential or an error.
 * performRequests builds the sheet with its web view and loads the authorization address with a
 * fresh state. An injected script turns the provider's posted form into a navigation,
 * AuthorizationPage stops that navigation and passes its address on, and answerFrom checks it
 * against the state and reads it. A credential, a refusal, a closed sheet and cancel() all end in
 * finish, which clears the shared completion_ and sheet_ before it calls back.
 */
#include "platform/authservices/AppleIDAuthorization.h"

#include "platform/foundation/JsonText.h"

#include <QDialog>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace velmora::platform {

namespace {

// The query is left out because the answer arrives in it: /cb?code=1 matches /cb on the same host.
// Ports compare as written, with -1 for none, so an explicit 443 does not match an https address
// without a port.
bool sameAddress(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1) &&
           a.path() == b.path();
}

// The provider posts its answer with a form; this turns that post into a plain navigation to the
// same address with the fields as query items, which the page below takes and stops.
QString formAnswerScript(const QUrl& redirect) {
    // dump() gives the address as a quoted, escaped literal for the script. Both hooks are needed:
    // form.submit() called by a page script fires no submit event, while a pressed button fires
    // the event without going through the replaced method. A form aimed elsewhere is submitted as
    // usual.
    return QStringLiteral(R"JS(
(function () {
  const target = %1;
  function take(form) {
    if (!form || !form.action || form.action.split('?')[0] !== target) return false;
    const query = new URLSearchParams(new FormData(form)).toString();
    window.location.href = target + '?' + query;
    return true;
  }
  const submit = HTMLFormElement.prototype.submit;
  HTMLFormElement.prototype.submit = function () { if (!take(this)) submit.call(this); };
  document.addEventListener('submit', function (e) { if (take(e.target)) e.preventDefault(); }, true);
})();
)JS")
        .arg(QString::fromStdString(json::Json(redirect.toString().toStdString()).dump()));
}

class AuthorizationPage : public QWebEnginePage {
public:
    AuthorizationPage(QWebEngineProfile* profile, QUrl redirect, std::function<void(const QUrl&)> onAnswer,
                      QObject* parent)
        : QWebEnginePage(profile, parent), redirect_(std::move(redirect)), onAnswer_(std::move(onAnswer)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // The callback waits for the event loop because it can end the authorization and hide the
        // sheet that holds this page, while the engine here still waits for its answer about the
        // navigation.
        if (isMainFrame && sameAddress(url, redirect_)) {
            // Taken here: the answer never travels on to the redirect host.
            QTimer::singleShot(0, this, [cb = onAnswer_, url] { cb(url); });
            return false;
        }
        return true;
    }

private:
    QUrl redirect_;
    std::function<void(const QUrl&)> onAnswer_;
};

// Two 64-bit numbers from the system's generator, each at most 13 digits in base 36, so the state
// has up to 26 characters.
QString randomState() {
    return QString::number(QRandomGenerator::system()->generate64(), 36) +
           QString::number(QRandomGenerator::system()->generate64(), 36);
}

} // namespace

bool AppleIDAuthorization::Configuration::isComplete() const {
    return !clientId.isEmpty() && authorizeUrl.isValid() && !authorizeUrl.isEmpty() &&
           redirectUrl.isValid() && !redirectUrl.isEmpty();
}

AppleIDAuthorization::AppleIDAuthorization(Configuration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)) {}

// The sheet belongs to the anchor's window, or to nobody, and would outlive this object if it were
// not taken down here.
AppleIDAuthorization::~AppleIDAuthorization() {
    if (sheet_)
        sheet_->deleteLater();
}

void AppleIDAuthorization::performRequests(QWidget* anchor, Completion completion) {
    // This has to come before the new completion is stored: finish calls whatever completion_
    // holds, so the earlier caller hears of the cancellation and the new one does not.
    if (completion_)
        finish(std::nullopt, Error{canceled, QStringLiteral("A new authorization replaced this one.")});
    completion_ = std::move(completion);
    if (!configuration_.isComplete()) {
        // Posted rather than called, so the caller's completion does not run before
        // performRequests has returned.
        QTimer::singleShot(0, this, [this] {
            finish(std::nullopt, Error{notHandled, QStringLiteral("Sign in with Apple is not configured.")});
        });
        return;
    }
    state_ = randomState();

    auto* sheet = new QDialog(anchor ? anchor->window() : nullptr, Qt::Sheet);
    sheet->setObjectName(QStringLiteral("appleSignInSheet"));
    sheet->setWindowTitle(QStringLiteral("Sign in with Apple"));
    sheet->setAccessibleName(QStringLiteral("Sign in with Apple"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->resize(480, 640);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view is made before the profile and owns the page. Children are deleted in the order
    // they were added, so the page goes before the profile it uses, as Qt WebEngine requires.
    auto* view = new QWebEngineView(sheet);
    view->setAccessibleName(QStringLiteral("Apple authorization page"));
    layout->addWidget(view);
    // Nothing of the provider's session stays behind on disk.
    auto* profile = new QWebEngineProfile(sheet);
    QWebEngineScript script;
    script.setName(QStringLiteral("formAnswer"));
    // The script must be in place before the page's own scripts run, and in their world: from an
    // isolated world the replaced submit method would not be the one they call.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(formAnswerScript(configuration_.redirectUrl));
    profile->scripts()->insert(script);
    auto* page = new AuthorizationPage(
        profile, configuration_.redirectUrl,
        [this](const QUrl& url) {
            auto answer = answerFrom(url, configuration_.redirectUrl, state_);
            // An empty result, such as one for a foreign state, leaves the sheet open and the
            // authorization waiting.
            if (answer)
                finish(answer->first, answer->second);
        },
        view);
    view->setPage(page);
    sheet_ = sheet;
    // finish clears sheet_ before it hides the sheet, so a signal from a sheet already taken down
    // or replaced no longer matches and cannot cancel a later authorization.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ == sheet)
            finish(std::nullopt, Error{canceled, QStringLiteral("The user canceled the authorization.")});
    });

    QUrl url = configuration_.authorizeUrl;
    // Starts from the query the configured address already has, so its own items are kept.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("client_id"), configuration_.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), configuration_.redirectUrl.toString());
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code id_token"));
    query.addQueryItem(QStringLiteral("response_mode"), QStringLiteral("form_post"));
    // Full name first, then e-mail, as the request asks for them.
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("name email"));
    query.addQueryItem(QStringLiteral("state"), state_);
    url.setQuery(query);
    page->load(url);
    sheet->open();
}

// The outer optional tells whether the answer is ours at all; the pair then holds either a
// credential or an error. With the expected state, error=user_cancelled_authorize gives canceled,
// another error gives failed with its text as description, and neither code nor id_token gives
// invalidResponse.
std::optional<
    std::pair<std::optional<AppleIDAuthorization::Credential>, std::optional<AppleIDAuthorization::Error>>>
AppleIDAuthorization::answerFrom(const QUrl& url, const QUrl& redirectUrl, const QString& expectedState) {
    if (!sameAddress(url, redirectUrl))
        return std::nullopt;
    const QUrlQuery query(url);
    auto value = [&](const char* key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    using Answer = std::pair<std::optional<Credential>, std::optional<Error>>;
    // An answer to a request we did not make is no answer, an error as much as a credential: it neither
    // ends nor steers this authorization.
    if (expectedState.isEmpty() || value("state") != expectedState)
        return std::nullopt;
    if (!value("error").isEmpty()) {
        const int code = value("error") == QLatin1String("user_cancelled_authorize") ? canceled : failed;
        return Answer{std::nullopt, Error{code, value("error")}};
    }
    Credential credential;
    credential.authorizationCode = value("code").toUtf8();
    // An absent token stays unset instead of becoming empty, because the check at the end goes by
    // whether it is set. A code or a token alone is enough there.
    if (query.hasQueryItem(QStringLiteral("id_token")))
        credential.identityToken = value("id_token").toUtf8();
    // The user field is itself JSON text inside the query item. Its name and e-mail are optional,
    // and a credential without them is still a success.
    const json::Json user = json::objectOf(value("user").toUtf8());
    if (user.contains("name")) {
        const json::Json name = json::objectMember(user, "name");
        NameComponents components;
        if (const auto given = json::textMember(name, "firstName"))
            components.givenName = *given;
        if (const auto family = json::textMember(name, "lastName"))
            components.familyName = *family;
        credential.fullName = components;
    }
    if (const auto email = json::textMember(user, "email"))
        credential.email = *email;
    if (credential.authorizationCode.isEmpty() && !credential.identityToken)
        return Answer{std::nullopt,
                      Error{invalidResponse, QStringLiteral("The answer carries no credential.")}};
    return Answer{credential, std::nullopt};
}

void AppleIDAuthorization::cancel() {
    if (completion_ || sheet_)
        finish(std::nullopt, Error{canceled, QStringLiteral("The user canceled the authorization.")});
}

// Both members are emptied before the completion runs, so a second call finds nothing to do and
// the completion may start a new authorization. The sheet is deleted later because this can run
// inside one of its own signals.
void AppleIDAuthorization::finish(std::optional<Credential> credential, std::optional<Error> error) {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (QDialog* sheet = sheet_) {
        sheet_ = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
    if (completion)
        completion(std::move(credential), std::move(error));
}

} // namespace velmora::platform
