#pragma once

#include "app/account/UserService.h"

#include <QObject>
#include <memory>

namespace velmora {

// The main window's view model. It grows with the main window's content.
class MainVM : public QObject {
    Q_OBJECT
public:
    explicit MainVM(std::shared_ptr<UserServiceProtocol> userService, QObject* parent = nullptr);

    UserServiceProtocol* userService() const { return userService_.get(); }

private:
    std::shared_ptr<UserServiceProtocol> userService_;
};

} // namespace velmora
