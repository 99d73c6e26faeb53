/*
 * Connects the catalogue's hooks to the application's shared session, token and analytics
 * services, each looked up when its hook is called, not when the set is built.
 */
#include "app/catalogue/service/CatalogueSession.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/TokensManager.h"
#include "app/core/rest/UserSessionManager.h"

namespace velmora {

CatalogueSession CatalogueSession::real() {
    // The list fills the struct by position, so the lambdas must stay in the order of its fields.
    return CatalogueSession{
        [] { return UserSessionManager::shared().realUser(); },
        [](std::function<void(bool)> completion) {
            TokensManager::shared().refreshToken(std::move(completion));
        },
        [] { UserSessionManager::shared().clearCache(false); },
        [](qint64 productId) {
            AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_favorite"), productId, std::nullopt,
                                                true);
        },
    };
}

} // namespace velmora
