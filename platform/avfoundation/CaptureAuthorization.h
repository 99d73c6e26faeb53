#pragma once

#include <functional>

namespace velmora::platform {

enum class CaptureMediaType { video, audio };
enum class CaptureAuthorizationStatus { notDetermined, restricted, denied, authorized };

// Camera and microphone access. Linux asks no one: access is "authorized" when a device of the kind can be
// opened and gives a first buffer, "denied" when none can. Until it was asked in this run the status is not
// determined. Our own virtual camera does not count as a camera. When the web engine is told to use its
// own fake camera (a machine without one: the local run, tests), the page has a camera to open, so video
// access is authorised from the start unless a test probe decides.
class CaptureAuthorization {
public:
    static CaptureAuthorizationStatus authorizationStatus(CaptureMediaType type);
    // Tries the devices on a thread of its own and answers there, as a system prompt would.
    static void requestAccess(CaptureMediaType type, std::function<void(bool granted)> answer);
    // Whether the system lists a device of the kind at all (our own camera left out), asking nothing and
    // opening nothing; answers on a thread of its own. The test probe, when set, answers instead.
    static void findDevice(CaptureMediaType type, std::function<void(bool found)> answer);

    // Tests: replace the device check (empty restores it) and forget earlier answers.
    using Probe = std::function<bool(CaptureMediaType)>;
    static void setProbe(Probe probe);
    static void reset();
    // The real check, run on the calling thread.
    static bool canOpenDevice(CaptureMediaType type);
    // Whether the web engine's command line gives the page its fake camera.
    static bool webEngineUsesFakeCamera();
};

} // namespace velmora::platform
