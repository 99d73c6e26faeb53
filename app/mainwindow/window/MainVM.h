#pragma once

#include "app/account/UserService.h"

#include <QObject>
#include <functional>
#include <memory>

namespace velmora {

// The main window's view model: fetches the signed-in user's record into the session.
class MainVM : public QObject {
    Q_OBJECT
public:
    explicit MainVM(std::shared_ptr<UserServiceProtocol> userService, QObject* parent = nullptr);

    UserServiceProtocol* userService() const { return userService_.get(); }

    // A guest gets false at once, with no request; else the user request, true when the record was stored.
    void fetchUser(std::function<void(bool)> completion = {});

private:
    std::shared_ptr<UserServiceProtocol> userService_;
};

} // namespace velmora
