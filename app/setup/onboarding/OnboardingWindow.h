#pragma once

#include "platform/appkit/Window.h"

#include <QObject>
#include <QString>

class QQuickWidget;

namespace velmora {

// One window of the onboarding road: a declarative view whose `step` is the step's controller. The window
// is centred when made, like every onboarding window. Closed, it is put out of the way as the main window
// is, never withdrawn with nothing left to bring it back.
class OnboardingWindow : public platform::Window, private platform::WindowDelegate {
    Q_OBJECT
public:
    OnboardingWindow(const QString& objectName, const QString& qmlFile, QObject* step,
                     QSize size = {900, 600});

    QQuickWidget* quickView() const { return quick_; }
    // Hidden, not closed: the controller may still need the window.
    void orderOut() { hide(); }

private:
    bool windowShouldClose() override;

    QQuickWidget* quick_;
};

} // namespace velmora
