/*
 * Runs the onboarding step that asks for the camera and microphone. A click on Continue blurs the
 * page and starts both requests, but only the camera's answer decides whether the user moves on;
 * the microphone's leads to a log line or an alert. Answers that touch the controller are passed
 * to the main queue and reach it through a QPointer, since it may be gone by then. performSegue
 * hides the window and hands over to showExtensionPermissions, if one is set.
 */
#include "app/setup/onboarding/CamPermissionViewController.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/setup/onboarding/OnboardingAlerts.h"
#include "platform/avfoundation/CaptureAuthorization.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Log.h"

#include <cstdio>

namespace velmora {

using platform::CaptureAuthorization;
using platform::CaptureAuthorizationStatus;
using platform::CaptureMediaType;

namespace {
QString setting(const QString& key) {
    return platform::AppConfig::shared().string(key);
}
} // namespace

CamPermissionViewController::CamPermissionViewController() {
    // Made once this object is complete: the view reads its properties as it is built.
    window_ = std::make_unique<OnboardingWindow>(QStringLiteral("camPermissionWindow"),
                                                 QStringLiteral("CamPermissionView.qml"), this);
    // The search can answer after this controller is destroyed. The pointer is therefore tested
    // inside the main queue's block, at the moment of use, and not when the answer comes in.
    QPointer<CamPermissionViewController> self(this);
    CaptureAuthorization::findDevice(CaptureMediaType::audio, [self](bool found) {
        platform::DispatchQueue::main().async([self, found] {
            if (self)
                self->setMicrophoneMissing(!found);
        });
    });
}

CamPermissionViewController::~CamPermissionViewController() = default;

void CamPermissionViewController::setBlurred(bool blurred) {
    if (blurred_ == blurred)
        return;
    blurred_ = blurred;
    emit blurredChanged();
}

void CamPermissionViewController::setMicrophoneMissing(bool missing) {
    if (microphoneMissing_ == missing)
        return;
    microphoneMissing_ = missing;
    emit microphoneMissingChanged();
}

// The blur must come first: a camera already denied clears it again within requestCameraAccess,
// and setting it afterwards would leave the page blurred. With a camera already authorized,
// performSegue runs before the microphone is asked for.
void CamPermissionViewController::didClickContinue() {
    setBlurred(true);
    requestCameraAccess();
    requestMicrophoneAccess();
}

void CamPermissionViewController::performSegue() {
    window_->orderOut();
    if (showExtensionPermissions)
        showExtensionPermissions();
}

// Acts on the current status, so it can be called again once that changes. A refused request does
// so: if the status then reads denied, the second pass shows the alert, removes the blur and
// resets the authorization. The tracking event is sent only for access granted by this request,
// not for access that was there before.
void CamPermissionViewController::requestCameraAccess() {
    QPointer<CamPermissionViewController> self(this);
    switch (CaptureAuthorization::authorizationStatus(CaptureMediaType::video)) {
    case CaptureAuthorizationStatus::restricted:
    case CaptureAuthorizationStatus::denied:
        platform::DispatchQueue::main().async([] {
            onboarding::showPermissionDeniedAlert(cameraDeniedMessage(),
                                                  setting(platform::config::privacyCameraSettings));
        });
        // Nothing asks the user here, so a later click looks at the devices again.
        setBlurred(false);
        CaptureAuthorization::reset();
        break;
    case CaptureAuthorizationStatus::notDetermined:
        CaptureAuthorization::requestAccess(CaptureMediaType::video, [self](bool granted) {
            platform::DispatchQueue::main().async([self, granted] {
                if (!self)
                    return;
                if (granted) {
                    AmplitudeAgent::shared().trackEvent(
                        QStringLiteral("desktop_camera_access_info_continue"));
                    self->performSegue();
                    return;
                }
                // Linux has no prompt to refuse at: no camera could be opened, so the user is told why.
                self->requestCameraAccess();
            });
        });
        break;
    case CaptureAuthorizationStatus::authorized:
        performSegue();
        break;
    }
}

// Nothing here touches the page or the blur, so the camera's flow goes on whatever the microphone
// answers. The blocks capture nothing of the controller and need no guard against its end.
void CamPermissionViewController::requestMicrophoneAccess() {
    switch (CaptureAuthorization::authorizationStatus(CaptureMediaType::audio)) {
    case CaptureAuthorizationStatus::restricted:
    case CaptureAuthorizationStatus::denied:
        platform::DispatchQueue::main().async([] {
            onboarding::showPermissionDeniedAlert(microphoneDeniedMessage(),
                                                  setting(platform::config::privacyMicrophoneSettings));
        });
        break;
    case CaptureAuthorizationStatus::notDetermined:
        CaptureAuthorization::requestAccess(CaptureMediaType::audio, [](bool granted) {
            if (granted) {
                Log::out({"Mic permitted."});
            }
        });
        break;
    case CaptureAuthorizationStatus::authorized:
        Log::out({"Mic permitted."});
        break;
    }
}

} // namespace velmora
