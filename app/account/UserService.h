#pragma once

#include "app/core/rest/CurrentUserModel.h"
#include "app/core/rest/CustomError.h"
#include "app/core/rest/Networker.h"

#include <QFuture>
#include <functional>
#include <memory>

namespace velmora {

class UserServiceProtocol {
public:
    virtual ~UserServiceProtocol() = default;
    virtual NetworkerProtocol& networker() = 0;
    virtual void fetchUser(std::function<void(Result<CurrentUserModel>)> completion = {}) = 0;
    // The version of this application that the API names as current.
    virtual QFuture<Result<QString>> fetchAppVersion() = 0;
};

// Fetches the user record into the session, and the current application version.
class UserService : public UserServiceProtocol {
public:
    explicit UserService(std::shared_ptr<NetworkerProtocol> networker);

    NetworkerProtocol& networker() override { return *networker_; }
    void fetchUser(std::function<void(Result<CurrentUserModel>)> completion = {}) override;
    QFuture<Result<QString>> fetchAppVersion() override;

private:
    std::shared_ptr<NetworkerProtocol> networker_;
};

} // namespace velmora
