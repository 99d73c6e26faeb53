#pragma once

#include "app/account/LoginManagerProtocol.h"
#include "app/account/UserService.h"
#include "app/core/rest/CurrentUserModel.h"

#include <QObject>
#include <memory>
#include <optional>

namespace velmora {

// The profile panel's snapshot of the user, taken when it is made: the name and e-mail lines keep these
// values while the panel is open. The two services are held for the panel's life.
class ProfileVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
public:
    ProfileVM(std::shared_ptr<LoginManagerProtocol> loginService,
              std::shared_ptr<UserServiceProtocol> userService, QObject* parent = nullptr);

    LoginManagerProtocol& loginService() const { return *loginService_; }
    UserServiceProtocol& userService() const { return *userService_; }
    const std::optional<CurrentUserModel>& user() const { return user_; }

    // The profile's user name when there is one, else the keychain's full name.
    QString name() const;
    // The user's e-mail when there is one, else the keychain's or the guest address.
    QString email() const;

private:
    std::shared_ptr<LoginManagerProtocol> loginService_;
    std::shared_ptr<UserServiceProtocol> userService_;
    std::optional<CurrentUserModel> user_;
    QString name_;
    QString email_;
};

} // namespace velmora
