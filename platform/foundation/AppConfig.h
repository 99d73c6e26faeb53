#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>
#include <mutex>

namespace velmora::platform {

// The deployment settings both programs read from Folders::config()/velmora.conf: the maker's hosts,
// OAuth clients, guest tokens, analytics key, links. Nothing of this is compiled in. Keys are
// "group/name", e.g. "api/base.production" or "signaling/address".
class AppConfig {
public:
    static AppConfig& shared();

    explicit AppConfig(QString filePath);

    QString filePath() const { return filePath_; }
    // Reads the file again (tests write it after start-up). A file that exists but cannot be read (a
    // folder, empty, not INI text) is reported once, and every setting is then unavailable.
    void reload();
    // Why the file could not be read at the last reload; empty when it could (or does not exist).
    QString readError() const;
    // Whether the file was there at the last reload.
    bool fileExists() const;
    // A settings file beyond this is not read.
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    bool has(const QString& key) const;
    QString string(const QString& key, const QString& fallback = {}) const;
    bool boolean(const QString& key, bool fallback) const;
    int integer(const QString& key, int fallback) const;

    // The value of a setting a feature cannot work without. When it is missing, the one clear error
    // for that key is reported once (through the reporter, else the Qt log) and an empty text returned.
    QString required(const QString& key) const;

    using Reporter = void (*)(const QString& message);
    static void setReporter(Reporter reporter);

    // For tests: set values without a file.
    void setValue(const QString& key, const QString& value);

private:
    static void report(const QString& message);

    QString filePath_;
    QString readError_;
    bool exists_ = false;
    mutable std::mutex mutex_;
    QVariantMap values_;
    mutable QSet<QString> reported_;
};

namespace config {
inline const QString apiEnvironment = QStringLiteral("api/environment");
inline const QString apiBaseAlternate = QStringLiteral("api/base.alternate");
inline const QString apiBasePreproduction = QStringLiteral("api/base.preproduction");
inline const QString apiBaseProduction = QStringLiteral("api/base.production");
inline QString apiClientId(int env) {
    return QStringLiteral("api/clientId.%1").arg(env);
}
inline QString apiClientSecret(int env) {
    return QStringLiteral("api/clientSecret.%1").arg(env);
}
inline QString apiGuestAccessToken(int env) {
    return QStringLiteral("api/guestAccessToken.%1").arg(env);
}
inline QString apiGuestRefreshToken(int env) {
    return QStringLiteral("api/guestRefreshToken.%1").arg(env);
}
inline QString apiGuestEmail(int env) {
    return QStringLiteral("api/guestEmail.%1").arg(env);
}
inline const QString apiFallbackRefreshToken = QStringLiteral("api/fallbackRefreshToken");
inline const QString webcameraPageAddress = QStringLiteral("webcamera/pageAddress");
inline const QString webcameraSonomaBehaviour = QStringLiteral("webcamera/sonomaBehaviour");
inline const QString signalingAddress = QStringLiteral("signaling/address");
inline const QString signalingStunServer = QStringLiteral("signaling/stunServer");
inline const QString googleClientId = QStringLiteral("google/clientId");
inline const QString googleClientSecret = QStringLiteral("google/clientSecret");
inline const QString googleAuthorizeUrl = QStringLiteral("google/authorizeUrl");
inline const QString googleTokenUrl = QStringLiteral("google/tokenUrl");
inline const QString googleUserInfoUrl = QStringLiteral("google/userInfoUrl");
inline const QString appleClientId = QStringLiteral("apple/clientId");
inline const QString appleAuthorizeUrl = QStringLiteral("apple/authorizeUrl");
inline const QString appleRedirectUrl = QStringLiteral("apple/redirectUrl");
inline const QString analyticsEndpoint = QStringLiteral("analytics/endpoint");
inline const QString analyticsApiKey = QStringLiteral("analytics/apiKey");
inline const QString linksSupportEmail = QStringLiteral("links/supportEmail");
inline const QString linksFaq = QStringLiteral("links/faq");
inline const QString linksPrivacyPolicy = QStringLiteral("links/privacyPolicy");
inline const QString linksTerms = QStringLiteral("links/terms");
inline const QString linksShareLink = QStringLiteral("links/shareLink");
inline const QString linksDownloadPage = QStringLiteral("links/downloadPage");
// The desktop's own camera and microphone privacy settings, opened from the refused-access alerts.
inline const QString privacyCameraSettings = QStringLiteral("privacy/cameraSettings");
inline const QString privacyMicrophoneSettings = QStringLiteral("privacy/microphoneSettings");
} // namespace config

} // namespace velmora::platform
