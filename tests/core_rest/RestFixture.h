#pragma once

#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_rest/LoopbackServer.h"
#include "tests/support/KeyringFixture.h"

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

namespace velmora::test {

inline const QString guestAccess = QStringLiteral("GuestAccess0123456789abcdefghij");
inline const QString guestRefresh = QStringLiteral("GuestRefresh0123456789abcdefghi");
inline const QString clientSecret = QStringLiteral("ClientSecretXYZ0123456789abcdefghijklmnopqrstuvwxyz");

// Counts the client's "... expired, refreshing... 401" lines in the debug window from its creation on:
// each is written as a refused request joins the token refresh.
class RefusalCounter {
public:
    RefusalCounter() : last_(UserSessionManager::shared().debugMainText()) {
        auto& session = UserSessionManager::shared();
        QObject::connect(&session, &UserSessionManager::debugTextsChanged, &context_, [this, &session] {
            const QString text = session.debugMainText();
            if (text == last_)
                return; // a line of the extension's side
            last_ = text;
            const QString newest = text.mid(text.lastIndexOf(QStringLiteral("\n\n"), text.size() - 3) + 2);
            if (newest.contains(QStringLiteral(" expired, refreshing... 401")))
                ++count_;
        });
    }
    int count() const { return count_; }

private:
    QObject context_;
    QString last_;
    int count_ = 0;
};

// Points the API settings of the production environment at a loopback server and runs the real secret
// store, so that the session, the token manager and the client work as in the application.
class RestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KeyringFixture::start());
        auto& config = platform::AppConfig::shared();
        config.setValue(platform::config::apiBaseProduction, server.origin() + QStringLiteral("/v2/"));
        config.setValue(platform::config::apiClientId(2),
                        QStringLiteral("ClientId0123456789012345678901234567890a"));
        config.setValue(platform::config::apiClientSecret(2), clientSecret);
        config.setValue(platform::config::apiGuestAccessToken(2), guestAccess);
        config.setValue(platform::config::apiGuestRefreshToken(2), guestRefresh);
        config.setValue(platform::config::apiGuestEmail(2), QStringLiteral("guest@velmora.test"));
        // The session outlives a case in one process: every case starts as this server's guest.
        UserSessionManager::shared().logout();
        UserSessionManager::shared().setGuestTokens();
        UserSessionManager::shared().defaults().removeObject(QStringLiteral("login"));
    }

    static QByteArray tokenAnswer(const QString& access, const QString& refresh, int expiresIn = 3600) {
        return QStringLiteral(
                   R"({"access_token":"%1","expires_in":%3,"token_type":"Bearer","scope":"read write","refresh_token":"%2"})")
            .arg(access, refresh)
            .arg(expiresIn)
            .toUtf8();
    }

    LoopbackServer server;
};

} // namespace velmora::test
