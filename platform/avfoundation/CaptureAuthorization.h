#pragma once

#include <functional>

namespace velmora::platform {

enum class CaptureMediaType { video, audio };
enum class CaptureAuthorizationStatus { notDetermined, restricted, denied, authorized };

// Camera and microphone access. Linux asks no one: access is "authorized" when a device of the kind can be
// opened and gives a first buffer, "denied" when none can. Until it was asked in this run the status is not
// determined. Our own virtual camera does not count as a camera.
class CaptureAuthorization {
public:
    static CaptureAuthorizationStatus authorizationStatus(CaptureMediaType type);
    // Tries the devices on a thread of its own and answers there, as a system prompt would.
    static void requestAccess(CaptureMediaType type, std::function<void(bool granted)> answer);

    // Tests: replace the device check (empty restores it) and forget earlier answers.
    using Probe = std::function<bool(CaptureMediaType)>;
    static void setProbe(Probe probe);
    static void reset();
    // The real check, run on the calling thread.
    static bool canOpenDevice(CaptureMediaType type);
};

} // namespace velmora::platform
