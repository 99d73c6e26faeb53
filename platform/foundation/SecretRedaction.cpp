#include "platform/foundation/SecretRedaction.h"

#include <QRegularExpression>
#include <QSet>
#include <mutex>

namespace velmora::platform {

namespace {
std::mutex mutex;
QSet<QString> secrets;
const QString mask = QStringLiteral("<redacted>");
} // namespace

void SecretRedaction::remember(const QString& secret) {
    // Short values would mask ordinary words.
    if (secret.size() < 8)
        return;
    std::lock_guard lock(mutex);
    secrets.insert(secret);
}

QString SecretRedaction::redact(QString text) {
    {
        std::lock_guard lock(mutex);
        for (const QString& s : std::as_const(secrets))
            text.replace(s, mask);
    }
    static const QRegularExpression jsonMember(QStringLiteral(
        R"re(("(?:access_token|refresh_token|client_secret|token|id_token|identity_token)"\s*:\s*)"(?:[^"\\]|\\.)*")re"));
    static const QRegularExpression queryItem(
        QStringLiteral(R"re(\b(access_token|refresh_token|client_secret|token|id_token)=[^&\s"]*)re"));
    static const QRegularExpression bearer(QStringLiteral(R"re(\bBearer\s+[^\s"',}]+)re"));
    text.replace(jsonMember, QStringLiteral("\\1\"") + mask + '"');
    text.replace(queryItem, QStringLiteral("\\1=") + mask);
    text.replace(bearer, QStringLiteral("Bearer ") + mask);
    return text;
}

} // namespace velmora::platform
