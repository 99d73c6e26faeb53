#pragma once

#include <QString>

namespace velmora {

// Keeps tokens, client secrets and bearer values out of every line this code writes. Known secret
// values are masked wherever they appear; JSON members, query items and "Bearer" values with a
// secret's name are masked by their form, so a secret never seen before is caught too.
class SecretRedactor {
public:
    static void remember(const QString& secret);
    static QString redact(QString text);
};

} // namespace velmora
