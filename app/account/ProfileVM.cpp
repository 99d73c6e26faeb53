#include "app/account/ProfileVM.h"

#include "app/core/rest/UserSessionManager.h"

namespace velmora {

ProfileVM::ProfileVM(std::shared_ptr<LoginManagerProtocol> loginService,
                     std::shared_ptr<UserServiceProtocol> userService, QObject* parent)
    : QObject(parent), loginService_(std::move(loginService)), userService_(std::move(userService)),
      user_(UserSessionManager::shared().currentUser()) {
    // Read once: the keychain answers slowly and the lines must not change while the panel is open.
    auto& session = UserSessionManager::shared();
    if (user_ && user_->profile && !user_->profile->username.isEmpty())
        name_ = user_->profile->username;
    else
        name_ = session.userFullName();
    email_ = user_ && user_->email ? *user_->email : session.userEmail();
}

QString ProfileVM::name() const {
    return name_;
}

QString ProfileVM::email() const {
    return email_;
}

} // namespace velmora
