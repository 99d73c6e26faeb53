#pragma once

#include <QString>

namespace velmora::platform {

// Keeps tokens, client secrets and bearer values out of every line either program writes. Known secret
// values are masked wherever they appear; JSON members, query items and "Bearer" values with a secret's
// name are masked by their form, so a secret never seen before is caught too.
class SecretRedaction {
public:
    static void remember(const QString& secret);
    static QString redact(QString text);
};

} // namespace velmora::platform
