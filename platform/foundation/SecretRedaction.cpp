#include "platform/foundation/SecretRedaction.h"

#include <QRegularExpression>
#include <QSet>
#include <mutex>

namespace velmora::platform {

namespace {

// Made on first use and never destroyed: lines are still written while the process ends, after
// ordinary statics have gone.
struct Redaction {
    std::mutex mutex;
    QSet<QString> secrets;
    const QString mask = QStringLiteral("<redacted>");
    const QRegularExpression jsonMember{QStringLiteral(
        R"re(("(?:access_token|refresh_token|client_secret|token|id_token|identity_token)"\s*:\s*)"(?:[^"\\]|\\.)*")re")};
    const QRegularExpression queryItem{
        QStringLiteral(R"re(\b(access_token|refresh_token|client_secret|token|id_token)=[^&\s"]*)re")};
    const QRegularExpression bearer{QStringLiteral(R"re(\bBearer\s+[^\s"',}]+)re")};
    // E-mail addresses are personal data: the domain stays, it tells which sign-in was used.
    const QRegularExpression email{
        QStringLiteral(R"re(\b[A-Za-z0-9._%+-]+@([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)\b)re")};
};

Redaction& redaction() {
    static Redaction* state = new Redaction;
    return *state;
}

} // namespace

void SecretRedaction::remember(const QString& secret) {
    // Short values would mask ordinary words.
    if (secret.size() < 8)
        return;
    Redaction& r = redaction();
    std::lock_guard lock(r.mutex);
    r.secrets.insert(secret);
}

QString SecretRedaction::redact(QString text) {
    Redaction& r = redaction();
    {
        std::lock_guard lock(r.mutex);
        for (const QString& s : std::as_const(r.secrets))
            text.replace(s, r.mask);
    }
    text.replace(r.jsonMember, QStringLiteral("\\1\"") + r.mask + '"');
    text.replace(r.queryItem, QStringLiteral("\\1=") + r.mask);
    text.replace(r.bearer, QStringLiteral("Bearer ") + r.mask);
    text.replace(r.email, r.mask + QStringLiteral("@\\1"));
    return text;
}

} // namespace velmora::platform
