#pragma once

#include <QString>
#include <QUrl>

namespace velmora::standin {

// The person a sign-in provider vouches for.
struct SignInIdentity {
    QString subject;
    QString email;
    QString givenName;
    QString familyName;
    QString name() const { return givenName + QLatin1Char(' ') + familyName; }
};

// Providers only ever send the browser back to this machine.
bool isLoopbackRedirect(const QUrl& url);

} // namespace velmora::standin
