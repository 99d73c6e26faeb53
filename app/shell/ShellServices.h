#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The calls the application shell makes into the session, logging, analytics and keychain services.
// Kept together so that the shell reaches those services in one place.
namespace velmora::shellservices {

void holdEarlyLogRecords();
void registerLoggers();
void openLogsFolder();
// The log file the issue report attaches; empty when there is no Application Support folder.
QString currentLogFilePath();

void sessionLogout();
void sessionSetGuestTokens();
void sessionClearTokens();
bool sessionHasAccessToken();
// Settings lost while the keychain still holds a signed-in session: the session stays signed in. Gives
// whether it did.
bool sessionKeepSignedInFromKeychain();
void sessionClearCache(bool withRelaunch);
void relaunch(double delaySeconds);

void showDebugInfo(const std::optional<QString>& mainText, const std::optional<QString>& extensionText);
void showDebugWindow();

void analyticsSetup();
void configureCrashReporter();
void lockerSetLoginTypeNone();
void cacherClearAll();
// The version text with the build in parentheses when the two differ.
QString appVersionWithBuild();

} // namespace velmora::shellservices
