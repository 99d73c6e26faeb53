#pragma once

#include "platform/appkit/Window.h"

#include <QObject>
#include <QString>

class QQuickWidget;

namespace velmora {

// One window of the onboarding road: a declarative view whose `step` is the step's controller. The window
// is centred when made, like every onboarding window.
class OnboardingWindow : public platform::Window {
    Q_OBJECT
public:
    OnboardingWindow(const QString& objectName, const QString& qmlFile, QObject* step,
                     QSize size = {900, 600});

    QQuickWidget* quickView() const { return quick_; }
    // Hidden, not closed: the controller may still need the window.
    void orderOut() { hide(); }

private:
    QQuickWidget* quick_;
};

} // namespace velmora
