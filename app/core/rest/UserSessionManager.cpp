/*
 * Keeps the user's session: the token pair, its expiry date, the login flags, the current user and
 * the avatar, beside helpers for debug texts, relaunching, alerts and links. The pair lives in
 * memory behind tokenMutex_ and in the Locker, while the date and flags go to the user defaults.
 * Signing in, clearing the tokens and taking guest tokens each raise epoch_, and
 * storeRefreshedTokens() refuses a pair asked for under an older epoch. Avatar downloads are
 * guarded the same way by avatarRequest_. Construction without a stored access token ends in a
 * guest session.
 */
#include "app/core/rest/UserSessionManager.h"

#include "platform/appkit/Workspace.h"
#include "platform/foundation/MachineInfo.h"

#include "app/core/logging/SecretRedactor.h"
#include "app/core/rest/ApiEnvironment.h"
#include "app/core/rest/Cacher.h"
#include "app/core/rest/FileManagerHelper.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/VLLoginType.h"
#include "platform/appkit/Relaunch.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>

namespace velmora {

using platform::AppConfig;
namespace config = platform::config;

namespace {
const QString accessTokenItem = QStringLiteral("accessToken");
const QString refreshTokenItem = QStringLiteral("refreshToken");
const QString caller = QStringLiteral("UserSessionManager");

// Expiry dates are stored as dates: the one type their reader accepts.
QDateTime secondsFromNow(qint64 seconds) {
    // An answer with 3600 seconds gives a date one hour ahead, in UTC.
    return QDateTime::currentDateTimeUtc().addSecs(seconds);
}
} // namespace

UserSessionManager& UserSessionManager::shared() {
    // Created once and never deleted, so it is still there for callers that run late at exit.
    static UserSessionManager* session = [] {
        auto* s = new UserSessionManager(platform::UserDefaults::standard(), Locker::shared());
        // The first reader may be any thread (a request's headers); the session's own work belongs to the
        // main thread.
        if (auto* app = QCoreApplication::instance())
            s->moveToThread(app->thread());
        return s;
    }();
    return *session;
}

UserSessionManager::UserSessionManager(platform::UserDefaults& defaults, Locker& locker, QObject* parent)
    : QObject(parent), defaults_(defaults), locker_(locker) {
    // A missing item reads as an empty string, so further on "no token" and "empty token" are the
    // same case.
    QString access = locker_.get(accessTokenItem).value_or(QString());
    QString refresh = locker_.get(refreshTokenItem).value_or(QString());
    SecretRedactor::remember(access);
    SecretRedactor::remember(refresh);
    {
        std::lock_guard lock(tokenMutex_);
        accessToken_ = access;
        refreshToken_ = refresh;
    }
    realUser_ = defaults_.boolForKey(QStringLiteral("realUser"));
    // Only the access token decides. The order matters: logout() wipes the tokens, so the guest
    // pair must be set after it, and it also clears the leftovers of an earlier user, such as the
    // cache and the realUser flag.
    if (access.isEmpty()) {
        logout();
        setGuestTokens();
    }
}

// Returns a copy made under the lock, so request threads can call it while the main thread
// replaces the pair.
QString UserSessionManager::accessToken() const {
    std::lock_guard lock(tokenMutex_);
    return accessToken_;
}

QString UserSessionManager::refreshToken() const {
    std::lock_guard lock(tokenMutex_);
    return refreshToken_;
}

// The one place where a whole pair is replaced, in memory and in the Locker. It does not touch
// epoch_; whether the session changes is the caller's decision.
void UserSessionManager::storeTokenPair(const QString& access, const QString& refresh) {
    SecretRedactor::remember(access);
    SecretRedactor::remember(refresh);
    {
        // Both members change under one lock. The Locker is written after its release, so readers
        // of the tokens do not wait for storage.
        std::lock_guard lock(tokenMutex_);
        accessToken_ = access;
        refreshToken_ = refresh;
    }
    locker_.set(accessTokenItem, access);
    locker_.set(refreshTokenItem, refresh);
}

void UserSessionManager::setTokens(const TokenConvertModel& model, bool signsIn) {
    // Raising the epoch first marks a refresh still under way as stale: one begun at epoch 4 finds
    // 5 when its answer comes and cannot overwrite this pair.
    ++epoch_;
    keepTokens(model, signsIn);
}

// The epoch stays as it is on success, because a refresh continues the same session. False means
// that nothing was changed.
bool UserSessionManager::storeRefreshedTokens(const TokenConvertModel& model, bool signsIn, quint64 epoch) {
    if (epoch != epoch_.load())
        return false;
    keepTokens(model, signsIn);
    return true;
}

void UserSessionManager::keepTokens(const TokenConvertModel& model, bool signsIn) {
    storeTokenPair(model.accessToken, model.refreshToken);
    // With signsIn false the flags are left alone rather than cleared, so a refreshed guest stays
    // a guest.
    if (signsIn)
        realUser_ = true;
    Log::out({QStringLiteral("🦀 did set tokens"), QString::fromStdString(model.toJson().dump())});
    defaults_.set(QStringLiteral("accessTokenExpireDate"), secondsFromNow(model.expiresIn));
    if (signsIn) {
        defaults_.set(QStringLiteral("realUser"), true);
        defaults_.set(QStringLiteral("login"), true);
    }
    defaults_.set(QStringLiteral("isDebugging"), false);
}

// Wipes the pair from memory and storage and outdates any running refresh. The realUser_ member is
// not reset here; logout() does that.
void UserSessionManager::clearTokens() {
    ++epoch_;
    {
        std::lock_guard lock(tokenMutex_);
        accessToken_.clear();
        refreshToken_.clear();
    }
    defaults_.removeObject(QStringLiteral("accessTokenExpireDate"));
    locker_.remove(accessTokenItem);
    locker_.remove(refreshTokenItem);
    defaults_.removeObject(QStringLiteral("realUser"));
    // The login type must go back to "none" with the tokens, since refreshTokenRequest() tells
    // guests from signed-in users by it.
    locker_.set(QStringLiteral("loginTypeKey"), QStringLiteral("none"));
}

// Leaves the session without tokens; a caller that wants to go on as a guest calls
// setGuestTokens() afterwards, as the constructor does.
void UserSessionManager::logout() {
    clearTokens();
    clearCache(false);
    defaults_.removeObject(QStringLiteral("cachedProductsKey"));
    Cacher(defaults_).removeItems(QStringLiteral("cachedProductsIDsKey"));
    realUser_ = false;
    // This also outdates an avatar download on its way, so it cannot bring back the picture
    // cleared on the next line.
    setCurrentUser(std::nullopt);
    userAvatar_ = QImage();
    // Posted last, so that observers reading the avatar find it already empty.
    platform::NotificationCenter::defaultCenter().post(contract::notification::avatarUpdate);
}

// Restores the signed-in flags from what the Locker still holds. Tokens alone are not enough,
// because a guest has a pair too; the login type must name a real sign-in. The pair itself is
// unchanged, so the epoch is not raised.
bool UserSessionManager::keepSignedInFromKeychain() {
    const VLLoginType type = loginType();
    if (type == VLLoginType::none || accessToken().isEmpty() || refreshToken().isEmpty())
        return false;
    realUser_ = true;
    defaults_.set(QStringLiteral("realUser"), true);
    defaults_.set(QStringLiteral("login"), true);
    return true;
}

void UserSessionManager::setGuestTokens() {
    const int env = apiEnvironment();
    QString access = AppConfig::shared().required(config::apiGuestAccessToken(env));
    QString refresh = AppConfig::shared().required(config::apiGuestRefreshToken(env));
    // Guest tokens begin another session, so a refresh still running for the previous one is
    // refused.
    ++epoch_;
    storeTokenPair(access, refresh);
    // 315360000 seconds are 3650 days, so the expiry check does not trigger a refresh for a fresh
    // guest pair.
    defaults_.set(QStringLiteral("accessTokenExpireDate"), secondsFromNow(315360000));
}

void UserSessionManager::clearCache(bool withRelaunch) {
    QDir folder(FileManagerHelper::shared().folderURL(QString()));
    // A folder that does not exist counts as cleared. A failed removal is logged and does not stop
    // the relaunch.
    if (folder.exists() && !folder.removeRecursively())
        Log::error(caller, QStringLiteral("clearCache(withRelaunch:)"),
                   {QStringLiteral("cannot remove ") + folder.path()}, Log::fixedLine(169));
    if (withRelaunch)
        relaunch(0.5);
}

void UserSessionManager::showDebugInfo(const std::optional<QString>& mainText,
                                       const std::optional<QString>& extensionText) {
    const QString stamp = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    // A long run would otherwise keep every line it ever logged.
    const auto keep = [&stamp](QStringList& lines, const QString& text) {
        lines.append(QStringLiteral("[") + stamp + QStringLiteral("] ") + text + QStringLiteral("\n\n"));
        // Drops the oldest entries until kDebugLines remain. The limit counts logged texts, not
        // printed lines, and applies to each list separately.
        if (lines.size() > kDebugLines)
            lines.remove(0, lines.size() - kDebugLines);
    };
    if (mainText)
        keep(debugMainLines_, *mainText);
    if (extensionText)
        keep(debugExtensionLines_, *extensionText);
    // One signal covers both lists, so a call that brings two texts updates listeners once.
    if (mainText || extensionText)
        emit debugTextsChanged();
    Log::report(caller, QStringLiteral("showDebugInfo(mainText:extensionText:)"),
                {mainText.value_or(QString()), extensionText.value_or(QString())}, Log::fixedLine(195));
}

void UserSessionManager::showDebugWindow() {
    emit debugWindowRequested(debugMainText(), debugExtensionText());
}

void UserSessionManager::showMiniCamWindow() {
    if (miniCamIsVisible)
        return;
    // Set before the signal, so a slot that asks for the window again returns at once instead of
    // opening a second one.
    miniCamIsVisible = true;
    emit miniCamWindowRequested(webView);
}

void UserSessionManager::closeMiniCamWindow() {
    // Only passes the request on; miniCamIsVisible is not changed here.
    emit miniCamWindowCloseRequested();
}

void UserSessionManager::relaunch(double delaySeconds) {
    // A new copy of this program, started directly after the delay; no shell is involved. This copy lets
    // go of the application's bus name first, so the new one takes it instead of handing over to us.
    platform::RelaunchRequest request;
    // Seconds become whole milliseconds: 0.5 gives 500.
    request.delay = std::chrono::milliseconds(qRound64(delaySeconds * 1000));
    request.release = [] { platform::DistributedNotificationCenter::shared().releaseOwnName(); };
    // Through the desktop entry the install wrote, when there is one.
    request.desktopEntry = platform::DistributedNotificationCenter::busName(
        platform::DistributedNotificationCenter::Program::Application);
    platform::relaunch(std::move(request));
}

bool UserSessionManager::isAppleSilicon() {
    const QString machine = platform::MachineInfo::machineName();
    Log::report(caller, QStringLiteral("isAppleSilicon()"), {QStringLiteral("🍏 Architecture:"), machine},
                Log::fixedLine(295));
    return platform::MachineInfo::isAppleSilicon(machine);
}

void UserSessionManager::setCurrentUser(std::optional<CurrentUserModel> user) {
    currentUser_ = std::move(user);
    // Any download still on its way belongs to the record it was asked for, not to this one.
    const quint64 request = ++avatarRequest_;
    QString address = currentUser_ ? currentUser_->avatarUrl() : QString();
    QUrl url(address, QUrl::StrictMode);
    // The previous picture stays in place here; only logout() empties it.
    if (address.isEmpty() || !url.isValid())
        return;
    if (!avatarNetwork_) {
        // Created at the first download and owned by the session, so it goes when the session
        // goes.
        avatarNetwork_ = new QNetworkAccessManager(this);
        avatarNetwork_->setObjectName(QStringLiteral("avatarNetwork"));
    }
    QNetworkReply* reply = avatarNetwork_->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, request] {
        // The reply must be freed by its receiver; scheduling that first covers each of the
        // returns below.
        reply->deleteLater();
        // The user has signed out or another record came meanwhile: the picture is no longer theirs.
        if (request != avatarRequest_)
            return;
        QImage image;
        // A reply can succeed and still hold no readable image, so both are tested. Either way the
        // old picture is kept and nothing is posted.
        if (reply->error() != QNetworkReply::NoError || !image.loadFromData(reply->readAll())) {
            Log::error(caller, QStringLiteral("currentUser"),
                       {QStringLiteral("avatar not loaded: ") + reply->errorString()}, Log::fixedLine(30));
            return;
        }
        userAvatar_ = image;
        platform::NotificationCenter::defaultCenter().post(contract::notification::avatarUpdate);
    });
}

QString UserSessionManager::guestEmail() const {
    return AppConfig::shared().string(config::apiGuestEmail(apiEnvironment()));
}

namespace {
// Lower-cased first, so the case in which the type was stored does not matter. An unknown value
// gives nothing.
std::optional<VLLoginType> storedLoginType(Locker& locker) {
    return loginTypeFromRawValue(locker.get(QStringLiteral("loginTypeKey")).value_or(QString()).toLower());
}
} // namespace

VLLoginType UserSessionManager::loginType() const {
    return storedLoginType(locker_).value_or(VLLoginType::none);
}

QString UserSessionManager::userFullName() const {
    // An empty optional equals neither type, so an unknown login type falls through to the empty
    // name.
    auto type = storedLoginType(locker_);
    if (type == VLLoginType::apple)
        return locker_.get(QStringLiteral("fullNameApple")).value_or(QString());
    if (type == VLLoginType::google)
        return locker_.get(QStringLiteral("fullNameGoogle")).value_or(QString());
    return {};
}

QString UserSessionManager::userEmail() const {
    auto type = storedLoginType(locker_);
    if (type == VLLoginType::apple)
        return locker_.get(QStringLiteral("emailApple")).value_or(QString());
    if (type == VLLoginType::google)
        return locker_.get(QStringLiteral("emailGoogle")).value_or(QString());
    // Reached by guests and unknown login types. The guest address replaces only a null name; one
    // that is empty but not null is returned as it is.
    QString name = defaults_.stringForKey(QStringLiteral("username"));
    return name.isNull() ? guestEmail() : name;
}

namespace {
// An animated picture that keeps its proportions and is never drawn larger than it is.
class LoadingImageLabel : public QLabel {
public:
    LoadingImageLabel() {
        setObjectName(QStringLiteral("globalLoadingImageView"));
        setAccessibleName(QStringLiteral("Loading"));
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_TranslucentBackground);
        // A label does not take ownership of its movie, hence the parent given here.
        auto* movie = new QMovie(QStringLiteral(":/app/Lookloading.gif"), QByteArray(), this);
        // The first frame has to be loaded before its size can be read, and this happens before
        // any scaling, so natural_ holds the picture's own size.
        movie->jumpToFrame(0);
        natural_ = movie->currentImage().size();
        setMovie(movie);
        movie->start();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The label's size is capped at the natural one, then the picture is fitted in. A 200x100
        // picture in a 400x80 label is capped to 200x80 and drawn at 160x80; in a 400x300 label it
        // stays 200x100.
        if (natural_.isValid() && !size().isEmpty() && movie())
            movie()->setScaledSize(natural_.scaled(size().boundedTo(natural_), Qt::KeepAspectRatio));
        QLabel::resizeEvent(event);
    }

private:
    QSize natural_;
};
} // namespace

QWidget* globalLoadingImageView() {
    // One view serves all callers. The pointer turns null when a parent window deletes the view,
    // and the next call then builds a new one instead of returning a dead pointer.
    static QPointer<QWidget> view;
    if (!view)
        view = new LoadingImageLabel;
    return view;
}

// Blocks in its own event loop until the box is closed, so other events are handled meanwhile. The
// title serves as a translation key, while the text is shown as passed.
bool showAlert(const QString& title, const std::optional<QString>& text, AlertStyle style) {
    // The message is the alert's text, where it is read and where a screen reader finds it; the title bar
    // only names the application.
    QMessageBox box(style == AlertStyle::information ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("VELMORA CAMERA"),
                    QCoreApplication::translate("Localizable", title.toUtf8().constData()),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("alert"));
    if (text && !text->isEmpty())
        box.setInformativeText(*text);
    QPushButton* ok =
        box.addButton(QCoreApplication::translate("Localizable", "Ok"), QMessageBox::AcceptRole);
    box.exec();
    // Compared by pointer, because the button was added by hand and is no standard button.
    return box.clickedButton() == static_cast<QAbstractButton*>(ok);
}

void openInBrowser(const std::optional<QString>& link) {
    if (!link || link->isEmpty())
        return;
    // Strict parsing refuses a malformed link instead of repairing it; such a link is dropped
    // without a message.
    QUrl url(*link, QUrl::StrictMode);
    if (url.isValid())
        platform::Workspace::openUrl(url);
}

} // namespace velmora
