#pragma once

#include "app/setup/onboarding/OnboardingWindow.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace velmora {

// The onboarding step that asks for the camera and the microphone. An allowed camera moves on to the
// extension install step; the microphone is asked at the same time but decides nothing. Without any
// microphone the step says so before the person goes on: videos would have no sound.
class CamPermissionViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool blurred READ blurred NOTIFY blurredChanged)
    // No microphone was found: the step says that videos will have no sound.
    Q_PROPERTY(bool microphoneMissing READ microphoneMissing NOTIFY microphoneMissingChanged)
public:
    CamPermissionViewController();
    ~CamPermissionViewController() override;

    OnboardingWindow* window() const { return window_.get(); }
    bool blurred() const { return blurred_; }
    bool microphoneMissing() const { return microphoneMissing_; }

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
    void microphoneMissingChanged();

private:
    void requestCameraAccess();
    void requestMicrophoneAccess();
    void performSegue();
    void setBlurred(bool blurred);
    void setMicrophoneMissing(bool missing);

    std::unique_ptr<OnboardingWindow> window_;
    bool blurred_ = false;
    bool microphoneMissing_ = false;
};

} // namespace velmora
