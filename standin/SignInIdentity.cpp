/*
 * Accepts an http or https URL whose host is the name localhost or a literal loopback address;
 * other names are never looked up.
 */
#include "standin/SignInIdentity.h"

#include <QHostAddress>

namespace velmora::standin {

bool isLoopbackRedirect(const QUrl& url) {
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace velmora::standin
