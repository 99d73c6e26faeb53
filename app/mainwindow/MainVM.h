#pragma once

#include <QObject>

namespace velmora {

// The main window's view model. It grows with the main window's content.
class MainVM : public QObject {
    Q_OBJECT
public:
    explicit MainVM(QObject* parent = nullptr);
};

} // namespace velmora
