#pragma once

#include "platform/appkit/Window.h"

#include <QPointer>
#include <memory>

#include "app/setup/guides/PlatformSelectorVM.h"

class QQuickWidget;

namespace velmora {

// The guide window: the platform selector with its three guide pages.
class PlatformWindowController {
public:
    PlatformWindowController();
    ~PlatformWindowController();

    platform::Window* window() const { return window_.get(); }
    PlatformSelectorVM* selector() const { return selector_; }
    QQuickWidget* quickView() const { return quick_; }

    // Opens the guide window unless one is open, and remembers that the instructions were read. The open
    // window, new or not, is given back.
    static PlatformWindowController* showTutorial();
    static PlatformWindowController* openController();

private:
    // The view model outlives the window, whose bindings read it until they go.
    std::unique_ptr<PlatformSelectorVM> selectorOwner_;
    std::unique_ptr<platform::Window> window_;
    PlatformSelectorVM* selector_;
    QQuickWidget* quick_;
};

} // namespace velmora
