#pragma once

#include <QtGlobal>
#include <functional>

namespace velmora {

// What the catalogue asks of the session, the tokens and analytics. The view model holds one set; the
// application uses the real services, unit tests of the view model their own stand-ins.
struct CatalogueSession {
    std::function<bool()> realUser;
    // Completion (true: new tokens stored) on the main thread.
    std::function<void(std::function<void(bool)>)> refreshToken;
    // Clears the application's own cache folder without relaunching.
    std::function<void()> clearCache;
    // "desktop_favorite" with the product id.
    std::function<void(qint64)> trackFavorite;

    static CatalogueSession real();
};

} // namespace velmora
