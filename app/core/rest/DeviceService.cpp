#include "app/core/rest/DeviceService.h"

#include "app/core/rest/UserSessionManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"

#include <atomic>

namespace velmora {

QString DeviceService::debugMarker() {
    const char32_t flag[] = {0x1F3F3, 0xFE0F, 0x200D, 0x1F308, U' '};
    return QString::fromUcs4(flag, 5);
}

std::vector<platform::CaptureDevice> DeviceService::discoverVideoDevices() {
    return platform::CaptureDeviceDiscovery::videoDevices();
}

std::optional<platform::CaptureDevice> DeviceService::frontFaceTimeCamera() {
    for (const auto& device : discoverVideoDevices())
        if (device.localizedName.toLower().contains(QLatin1String("facetime")))
            return device;
    return std::nullopt;
}

namespace {
Log::Level systemLogLevel(OSLogType level) {
    switch (level) {
    case OSLogType::info:
        return Log::Level::info;
    case OSLogType::debug:
        return Log::Level::debug;
    case OSLogType::error:
        return Log::Level::error;
    case OSLogType::fault:
        return Log::Level::fault;
    case OSLogType::default_:
        break;
    }
    return Log::Level::defaultLevel;
}

// Whether this process has seen the camera listed: a camera that was there is not one that was never
// installed, even when the run command or a person started it from outside the user's service.
std::atomic<bool> cameraListedBefore{false};
} // namespace

bool DeviceService::extensionIsActive() {
    for (const auto& device : discoverVideoDevices()) {
        if (device.localizedName.toLower().contains(QLatin1String("velmora"))) {
            cameraListedBefore = true;
            log(debugMarker() + device.localizedName + " is installed with ID " + device.uniqueID,
                "extensionIsActive", OSLogType::debug);
            return true;
        }
    }
    const QString absent = QString::fromUtf8("\xF0\x9F\x93\xB7 only regular cameras are available, ") +
                           cameraAbsenceReason(cameraListedBefore);
    Log::out({absent});
    log(absent, "extensionIsActive", OSLogType::debug);
    return false;
}

QString DeviceService::cameraAbsenceReason(bool listedBefore) {
    // After a crash the name is free until the service starts a new copy, and that copy owns it a moment
    // before its camera is listed: neither is an uninstalled camera.
    const QString identifier = platform::DistributedNotificationCenter::busName(
        platform::DistributedNotificationCenter::Program::Extension);
    if (platform::UserServiceExtensionBackend::isRunning(identifier))
        return QStringLiteral("VELMORA camera is restarting: its program runs, its camera is not listed yet");
    if (platform::UserServiceExtensionBackend::installedBundle(identifier))
        return QStringLiteral(
            "VELMORA camera is restarting: it is installed, its program is not running yet");
    if (listedBefore)
        return QStringLiteral("VELMORA camera is away: its program ended, and nothing starts it again but "
                              "whoever started it (it is not installed as the user's service)");
    return QStringLiteral("VELMORA camera is NOT installed");
}

void DeviceService::log(const QString& info, const QString& location, OSLogType level) {
    // The debug window shows the text too, so it is redacted here rather than only at the door.
    const QString debugText = Log::redact(debugMarker() + info + " in method: " + location);
    platform::DispatchQueue::main().async(
        [debugText] { UserSessionManager::shared().showDebugInfo(debugText, std::nullopt); });
    Log::system(systemLogLevel(level), QString::fromUtf8("========= %1 Response %2 in method %3 %1 =========")
                                           .arg(debugMarker().trimmed(), info, location));
    Log::report("DeviceService", "log(info:location:level:)", {debugText}, Log::fixedLine(46));
}

} // namespace velmora
