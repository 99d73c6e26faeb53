#include "app/core/logging/SecretRedactor.h"

#include "platform/foundation/SecretRedaction.h"

namespace velmora {

// The logging door redacts with the same list, so a secret remembered here is masked in both programs'
// lines.
void SecretRedactor::remember(const QString& secret) {
    platform::SecretRedaction::remember(secret);
}

QString SecretRedactor::redact(QString text) {
    return platform::SecretRedaction::redact(std::move(text));
}

} // namespace velmora
