/*
 * Forwards plain function calls from the shell to the shared service objects, mostly without
 * adding anything. Two places have an order to keep: the debug calls hook up the debug window
 * before they turn to the session, and the crash reporter setup leaves its note about the previous
 * run to the main queue.
 */
#include "app/shell/ShellServices.h"

#include "app/core/logging/BundleInfo.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/FileLogger.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/Cacher.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/shell/DebugWindowController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/telemetry/CrashReporter.h"

namespace velmora::shellservices {

void holdEarlyLogRecords() {
    DefaultLoggerService::shared().holdRecordsUntilRegistered();
}

void registerLoggers() {
    DefaultLoggerService::shared().registerLoggers();
}

void openLogsFolder() {
    DefaultLoggerService::openLogsFolder();
}

QString currentLogFilePath() {
    // A logger is made just to ask for its path; when it has none, the caller gets an empty text.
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
    // Only tests that the token has text; whether a server would still accept it is not checked
    // here.
    return !UserSessionManager::shared().accessToken().isEmpty();
}
bool sessionKeepSignedInFromKeychain() {
    return UserSessionManager::shared().keepSignedInFromKeychain();
}
void sessionClearCache(bool withRelaunch) {
    UserSessionManager::shared().clearCache(withRelaunch);
}
void relaunch(double delaySeconds) {
    UserSessionManager::shared().relaunch(delaySeconds);
}

void showDebugInfo(const std::optional<QString>& mainText, const std::optional<QString>& extensionText) {
    // A signal sent before anything is connected is lost, so the handlers go in first. Later calls
    // find them in place and add none.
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

void configureCrashReporter() {
    const auto folder = DefaultLoggerService::logsFolderURL();
    // Without a logs folder the crash reporter stays unconfigured for this run.
    if (!folder)
        return;
    const auto previous = platform::CrashReporter::configure(*folder, velmora::appVersionWithBuild());
    if (!previous)
        return;
    // The loggers are registered later in the launch: the note goes to the log once they are.
    const QString note = *previous;
    // The block runs after this function has returned, so it carries its own copy of the text.
    platform::DispatchQueue::main().async([note] {
        Log::error("AppDelegate", "applicationDidFinishLaunching(_:)",
                   {QString::fromUtf8("\xF0\x9F\x92\xA5 the previous run ended:"), note});
    });
}

void lockerSetLoginTypeNone() {
    Locker::shared().set("loginTypeKey", "none");
}
void cacherClearAll() {
    Cacher::shared().clearAll();
}

QString appVersionWithBuild() {
    // The namespace has to be spelled out: the bare name would find this function itself and call
    // it without end.
    return velmora::appVersionWithBuild();
}

} // namespace velmora::shellservices
