#include "app/mainwindow/MainVM.h"

namespace velmora {

MainVM::MainVM(QObject* parent) : QObject(parent) {}

} // namespace velmora
