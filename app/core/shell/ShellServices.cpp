/*
 * Free functions through which callers reach the session, logging, analytics and storage services
 * without handling those objects. No state is kept here: the session calls act on the one shared
 * UserSessionManager, so their effects show everywhere it is used. The two debug calls also tie
 * the debug window to that session first.
 */
#include "app/core/shell/ShellServices.h"

#include "app/core/logging/BundleInfo.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/FileLogger.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/Cacher.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/shell/DebugWindowController.h"

namespace velmora::shellservices {

void registerLoggers() {
    DefaultLoggerService::shared().registerLoggers();
}

void openLogsFolder() {
    DefaultLoggerService::openLogsFolder();
}

QString currentLogFilePath() {
    // An empty string tells the caller that the logger has no file URL.
    return FileLogger().logFileURL().value_or(QString());
}

void sessionLogout() {
    UserSessionManager::shared().logout();
}
void sessionSetGuestTokens() {
    UserSessionManager::shared().setGuestTokens();
}
void sessionClearTokens() {
    UserSessionManager::shared().clearTokens();
}
bool sessionHasAccessToken() {
    return !UserSessionManager::shared().accessToken().isEmpty();
}
void sessionClearCache(bool withRelaunch) {
    UserSessionManager::shared().clearCache(withRelaunch);
}
void relaunch(double delaySeconds) {
    UserSessionManager::shared().relaunch(delaySeconds);
}

void showDebugInfo(const std::optional<QString>& mainText, const std::optional<QString>& extensionText) {
    // Connected before the call, because a signal emitted with no receiver connected is lost.
    DebugWindowController::connectToSession();
    UserSessionManager::shared().showDebugInfo(mainText, extensionText);
}

void showDebugWindow() {
    DebugWindowController::connectToSession();
    UserSessionManager::shared().showDebugWindow();
}

void analyticsSetup() {
    AmplitudeAgent::shared().setup();
}

// Crash notes are not collected yet; launch keeps the step so that it stays in its place.
void configureCrashReporter() {}

void lockerSetLoginTypeNone() {
    // The text matches rawValue(VLLoginType::none), so loginTypeFromRawValue can turn it back into
    // that type.
    Locker::shared().set("loginTypeKey", "none");
}
void cacherClearAll() {
    Cacher::shared().clearAll();
}

QString appVersionWithBuild() {
    // The velmora:: qualifier is needed: the bare name would find this function and recurse
    // without end.
    return velmora::appVersionWithBuild();
}

} // namespace velmora::shellservices
