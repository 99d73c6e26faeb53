#pragma once

#include "app/setup/onboarding/OnboardingWindow.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace velmora {

// The onboarding step that asks for the camera and the microphone. An allowed camera moves on to the
// extension install step; the microphone is asked at the same time but decides nothing.
class CamPermissionViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool blurred READ blurred NOTIFY blurredChanged)
public:
    CamPermissionViewController();
    ~CamPermissionViewController() override;

    OnboardingWindow* window() const { return window_.get(); }
    bool blurred() const { return blurred_; }

    static QString cameraDeniedMessage() {
        return QStringLiteral("Camera access denied. Turn on camera in system Settings.");
    }
    static QString microphoneDeniedMessage() {
        return QStringLiteral("Microphone access denied. Turn on microphone in system Settings.");
    }

    // The segue "showExtensionPermissions"; the step orders its window out first.
    std::function<void()> showExtensionPermissions;

    Q_INVOKABLE void didClickContinue();

signals:
    void blurredChanged();

private:
    void requestCameraAccess();
    void requestMicrophoneAccess();
    void performSegue();
    void setBlurred(bool blurred);

    std::unique_ptr<OnboardingWindow> window_;
    bool blurred_ = false;
};

} // namespace velmora
