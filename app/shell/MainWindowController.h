#pragma once

#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "platform/appkit/Window.h"

#include <QPointer>
#include <memory>

namespace velmora {

// Creates the main window with its services and content, covering the visible area of the main screen.
class MainWindowController {
public:
    MainWindowController();
    ~MainWindowController();
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    MainInterfaceViewController* mainInterfaceViewController() const { return mainInterfaceViewController_; }
    platform::Window* contentWindow() const { return contentWindow_.get(); }

private:
    std::unique_ptr<platform::Window> contentWindow_;
    QPointer<MainInterfaceViewController> mainInterfaceViewController_;
};

} // namespace velmora
