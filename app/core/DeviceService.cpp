/*
 * Looks for particular cameras among the system's video devices and reports the outcome. Both
 * searches compare lower-cased display names and take the first match. Reports go to the debug
 * window, the system log and the logging service through one function, which leaves the window
 * update to the main queue.
 */
#include "app/core/DeviceService.h"

#include "app/core/ShellServices.h"
#include "platform/dispatch/DispatchQueue.h"

#include <cstdio>

namespace velmora {

QString DeviceService::debugMarker() {
    // The first four code points join into one flag symbol. The array has no closing zero, so its
    // length is passed explicitly.
    const char32_t flag[] = {0x1F3F3, 0xFE0F, 0x200D, 0x1F308, U' '};
    return QString::fromUcs4(flag, 5);
}

std::vector<platform::CaptureDevice> DeviceService::discoverVideoDevices() {
    return platform::CaptureDeviceDiscovery::videoDevices();
}

// The list is fetched anew on each call, and the match is returned by value, so it outlives that
// list.
std::optional<platform::CaptureDevice> DeviceService::frontFaceTimeCamera() {
    for (const auto& device : discoverVideoDevices())
        if (device.localizedName.toLower().contains(QLatin1String("facetime")))
            return device;
    return std::nullopt;
}

// The answer rests on a camera whose name contains the text below, not on a query of the extension
// itself. Each call writes a report, so frequent polling fills the logs.
bool DeviceService::extensionIsActive() {
    for (const auto& device : discoverVideoDevices()) {
        if (device.localizedName.toLower().contains(QLatin1String("velmora"))) {
            log(debugMarker() + device.localizedName + " is installed with ID " + device.uniqueID,
                "extensionIsActive", OSLogType::debug);
            return true;
        }
    }
    const QString notInstalled = QString::fromUtf8(
        "\xF0\x9F\x93\xB7 only regular cameras are available, VELMORA camera is NOT installed");
    std::fprintf(stdout, "%s\n", notInstalled.toUtf8().constData());
    std::fflush(stdout);
    log(notInstalled, "extensionIsActive", OSLogType::debug);
    return false;
}

void DeviceService::log(const QString& info, const QString& location, OSLogType level) {
    const QString debugText = debugMarker() + info + " in method: " + location;
    // The lambda holds its own copy of the text because it runs after this function may have
    // returned. The debug window is a widget and has to be touched on the main thread, while this
    // function may be called from another.
    platform::DispatchQueue::main().async(
        [debugText] { shellservices::showDebugInfo(debugText, std::nullopt); });
    // All three values go into one arg call, which substitutes them in a single pass, so a %1
    // inside the info text stays as it is.
    shellservices::systemLog(level, QString::fromUtf8("========= %1 Response %2 in method %3 %1 =========")
                                        .arg(debugMarker().trimmed(), info, location));
    shellservices::logReport("DeviceService", 46, "log(info:location:level:)", {debugText});
}

} // namespace velmora
