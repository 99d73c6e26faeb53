/*
 * Keeps the user service alive for the main window's code.
 */
#include "app/mainwindow/MainVM.h"

namespace velmora {

MainVM::MainVM(std::shared_ptr<UserServiceProtocol> userService, QObject* parent)
    : QObject(parent), userService_(std::move(userService)) {}

} // namespace velmora
