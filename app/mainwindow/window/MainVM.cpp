/*
 * Asks the user service for the current user's record and hands the caller only success or
 * failure; the error text goes to the log.
 */
#include "app/mainwindow/window/MainVM.h"

#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/Log.h"

namespace velmora {

MainVM::MainVM(std::shared_ptr<UserServiceProtocol> userService, QObject* parent)
    : QObject(parent), userService_(std::move(userService)) {}

void MainVM::fetchUser(std::function<void(bool)> completion) {
    if (!UserSessionManager::shared().realUser() || !userService_) {
        if (completion)
            completion(false);
        return;
    }
    // Captures the completion but not this, so the reply handler doesn't depend on the view model
    // still existing.
    userService_->fetchUser([completion](Result<CurrentUserModel> result) {
        if (!result)
            Log::error(QStringLiteral("MainVM"), QStringLiteral("fetchUser(completion:)"),
                       {result.error().description()});
        if (completion)
            completion(bool(result));
    });
}

} // namespace velmora
