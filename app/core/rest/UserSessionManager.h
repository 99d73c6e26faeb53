#pragma once

#include "app/core/rest/CurrentUserModel.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/VLLoginType.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

namespace platform {
class UserDefaults;
}
class Locker;

// The session: the bearer token every request carries, the signed-in flag, the user record and avatar,
// and the debug texts. The token pair lives in the secret store (Locker), the rest in the standard
// defaults. Tokens may be read and written from any thread; everything else belongs to the main thread.
class UserSessionManager : public QObject {
    Q_OBJECT
public:
    static UserSessionManager& shared();
    // Starts a session over these stores: reads the stored token and flag, and falls back to the guest
    // pair when there is no token.
    UserSessionManager(platform::UserDefaults& defaults, Locker& locker, QObject* parent = nullptr);

    QString accessToken() const;
    QString refreshToken() const;
    bool realUser() const { return realUser_.load(); }
    platform::UserDefaults& defaults() { return defaults_; }

    // Stores a pair from the server. `signsIn` false (a refresh with the guest refresh token) keeps the
    // signed-in flag as it was.
    void setTokens(const TokenConvertModel& model, bool signsIn = true);
    // A refreshed pair, stored only while the session it was asked for lasts (same epoch); false when
    // a sign-out or another sign-in came between.
    bool storeRefreshedTokens(const TokenConvertModel& model, bool signsIn, quint64 epoch);
    // Changes with every sign-in, sign-out and guest start; a refresh does not change it.
    quint64 sessionEpoch() const { return epoch_.load(); }
    void clearTokens();
    void logout();
    // After the settings were lost: a user signed in by the keychain's record (a login type and a token
    // pair) is marked signed in again. Gives whether there was one.
    bool keepSignedInFromKeychain();
    void setGuestTokens();
    void clearCache(bool withRelaunch);
    void showDebugInfo(const std::optional<QString>& mainText, const std::optional<QString>& extensionText);
    void showDebugWindow();
    void showMiniCamWindow();
    // Closes the mini-camera window when it was ever made; the flag is the caller's to clear.
    void closeMiniCamWindow();
    void relaunch(double delaySeconds);

    // True when the kernel's machine name is "arm64" (or the Linux spelling "aarch64").
    static bool isAppleSilicon();

    const std::optional<CurrentUserModel>& currentUser() const { return currentUser_; }
    void setCurrentUser(std::optional<CurrentUserModel> user);
    const QImage& userAvatar() const { return userAvatar_; }

    // The last kDebugLines lines of each side, each stamped and followed by a blank line; the text is put
    // together only when asked (the Debug window while open, or whoever calls).
    static constexpr int kDebugLines = 1000;
    QString debugMainText() const { return debugMainLines_.join(QString()); }
    QString debugExtensionText() const { return debugExtensionLines_.join(QString()); }

    // The page web view while the main window is away, and whether the mini-camera window holds it.
    QPointer<QWidget> webView;
    bool miniCamIsVisible = false;

    // The login type the keychain holds; none for a guest or when nothing readable is stored.
    VLLoginType loginType() const;
    QString userFullName() const;
    QString userEmail() const;
    QString guestEmail() const;

signals:
    // A debug line arrived; the debug window asks for the texts only while it is open.
    void debugTextsChanged();
    void debugWindowRequested(const QString& mainText, const QString& extensionText);
    // The mini-camera window takes the page web view.
    void miniCamWindowRequested(QWidget* webView);
    void miniCamWindowCloseRequested();

private:
    void storeTokenPair(const QString& access, const QString& refresh);
    void keepTokens(const TokenConvertModel& model, bool signsIn);

    platform::UserDefaults& defaults_;
    Locker& locker_;
    mutable std::mutex tokenMutex_;
    QString accessToken_;
    QString refreshToken_;
    std::atomic<bool> realUser_{false};
    std::atomic<quint64> epoch_{0};
    std::optional<CurrentUserModel> currentUser_;
    quint64 avatarRequest_ = 0;
    QNetworkAccessManager* avatarNetwork_ = nullptr;
    QImage userAvatar_;
    QStringList debugMainLines_;
    QStringList debugExtensionLines_;
};

// The application's loading animation ("Lookloading.gif", playing, scaled down to fit, never up), one view
// made on first use and again after whoever showed it last let it go with itself. Main thread.
QWidget* globalLoadingImageView();

// What an alert tells: that something went well, or that it failed.
enum class AlertStyle { information, warning };

// A modal alert over the active window: `title` is its message, `text` (when given) the line under it, the
// icon the style's, one "Ok" button; true when that button closed it.
bool showAlert(const QString& title, const std::optional<QString>& text = std::nullopt,
               AlertStyle style = AlertStyle::warning);
void openInBrowser(const std::optional<QString>& link);

} // namespace velmora
