/*
 * Asks the API for the user record and for the current application version through the networker
 * it was given. A fetched user is put into the shared session, and its id into the analytics,
 * before the caller's callback runs, so the callback already finds the new user there.
 */
#include "app/account/UserService.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/AppVersionModel.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/Log.h"

namespace velmora {

UserService::UserService(std::shared_ptr<NetworkerProtocol> networker) : networker_(std::move(networker)) {}

void UserService::fetchUser(std::function<void(Result<CurrentUserModel>)> completion) {
    networker_->get<CurrentUserModel>(
        makeApiURL(QStringLiteral("user/")), HttpMethod::get, defaultApiHeaders(), std::nullopt,
        [completion](Result<CurrentUserModel> result) {
            if (result) {
                UserSessionManager::shared().setCurrentUser(result.value());
                AmplitudeAgent::shared().setAnalyticsUserId(result.value().id);
            } else {
                Log::error(QStringLiteral("UserService"), QStringLiteral("fetchUser(completion:)"),
                           {result.error().description()});
            }
            // The callback is optional and receives failures too; after a failure the session's
            // user has not been touched here.
            if (completion)
                completion(result);
        });
}

// Only macVersion is passed on from the answer, and an error goes through unchanged.
QFuture<Result<QString>> UserService::fetchAppVersion() {
    return networker_
        ->getAsync<AppVersionModel>(makeApiURL(QStringLiteral("core/mobile_app_config/")), HttpMethod::get,
                                    defaultApiHeaders(), std::nullopt)
        .then(QtFuture::Launch::Sync, [](Result<AppVersionModel> result) {
            return result ? Result<QString>::success(result.value().macVersion)
                          : Result<QString>::failure(result.error());
        });
}

} // namespace velmora
