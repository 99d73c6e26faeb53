/*
 * Provides application-wide helpers for logging, the debug window, relaunching and version text.
 * Debug texts gather in one process-wide object, which makes its window on first need and feeds it
 * the full text after each addition. That state has no lock and drives widgets, so it belongs to
 * the main thread.
 */
#include "app/core/ShellServices.h"

#include "app/core/DebugWindowController.h"
#include "platform/appkit/Relaunch.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QLocale>
#include <memory>
#include <syslog.h>

namespace velmora::shell {

namespace {
// Stand-in for the session's debug texts until the session service takes them over.
struct DebugTexts {
    QString mainText;
    QString extensionText;
    std::unique_ptr<DebugWindowController> controller;
    // The window is made by the first text or the first request to show it, so the application
    // object must exist by then. Making it does not show it.
    DebugWindowController& window() {
        if (!controller)
            controller = std::make_unique<DebugWindowController>();
        return *controller;
    }
};
// Lives as long as the process: its window must not outlive the application object's teardown.
DebugTexts& debugTexts() {
    // The object is deliberately never deleted, because a static object would be destroyed after
    // main returns, when Qt can no longer take down widgets.
    static DebugTexts* texts = new DebugTexts;
    return *texts;
}
// The format follows the user's locale, so the stamp is for reading and not for parsing.
QString stamp() {
    return "[" + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + "] ";
}
} // namespace

void logReport(const char* caller, int line, const char* function, const QStringList& items) {
    qInfo().noquote() << caller << line << function << items.join(' ');
}

void logError(const char* caller, int line, const char* function, const QStringList& items) {
    qWarning().noquote() << caller << line << function << items.join(' ');
}

void systemLog(OSLogType level, const QString& text) {
    // The start value also covers a level outside the cases below, since the switch has no
    // default.
    int priority = LOG_NOTICE;
    switch (level) {
    case OSLogType::default_:
        priority = LOG_NOTICE;
        break;
    case OSLogType::info:
        priority = LOG_INFO;
        break;
    case OSLogType::debug:
        priority = LOG_DEBUG;
        break;
    case OSLogType::error:
        priority = LOG_ERR;
        break;
    case OSLogType::fault:
        priority = LOG_CRIT;
        break;
    }
    // The text is passed as an argument and not as the format, so percent signs in it are printed
    // literally.
    syslog(priority, "%s", text.toUtf8().constData());
}

void registerLoggers() {}

void openLogsFolder() {
    platform::Workspace::openFolder(platform::Folders::applicationSupport());
}

QString currentLogFilePath() {
    return {};
}

void sessionLogout() {}
void sessionSetGuestTokens() {}
void sessionClearTokens() {}
bool sessionHasAccessToken() {
    return true;
}
void sessionClearCache(bool withRelaunch) {
    if (withRelaunch)
        relaunch(0.5);
}

void relaunch(double delaySeconds) {
    // Seconds become whole milliseconds by rounding, so 0.5 gives 500 and anything under half a
    // millisecond gives 0.
    platform::relaunch({std::chrono::milliseconds(qRound64(delaySeconds * 1000)), {}, {}, {}});
}

// An absent text leaves its pane untouched, while an empty one still adds a stamped entry. Entries
// gather for the whole run, and the view receives the entire text each time because the setter is
// given the full content.
void showDebugInfo(const std::optional<QString>& mainText, const std::optional<QString>& extensionText) {
    auto& texts = debugTexts();
    if (mainText) {
        texts.mainText += stamp() + *mainText + "\n\n";
        if (auto* vc = texts.window().debugViewController())
            vc->setMainText(texts.mainText);
    }
    if (extensionText) {
        texts.extensionText += stamp() + *extensionText + "\n\n";
        if (auto* vc = texts.window().debugViewController())
            vc->setExtensionText(texts.extensionText);
    }
}

void showDebugWindow() {
    auto& texts = debugTexts();
    // Both panes are filled again before the window appears, so it opens with everything gathered
    // so far.
    if (auto* vc = texts.window().debugViewController()) {
        vc->setMainText(texts.mainText);
        vc->setExtensionText(texts.extensionText);
    }
    texts.window().showWindow();
}

void analyticsSetup() {}
void configureCrashReporter() {}
void lockerSetLoginTypeNone() {}
QString appVersionWithBuild() {
    const auto& bundle = platform::Bundle::main();
    const QString version = bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
    const QString build = bundle.objectForInfoDictionaryKey("CFBundleVersion").toString();
    // Version 2.1 with build 57 gives "2.1 (57)"; when both are 2.1 the result is just "2.1".
    return version == build ? version : version + " (" + build + ")";
}

// This empties the standard defaults as a whole, not just cached records, so plain values such as
// the catalogue's total count go too.
void cacherClearAll() {
    platform::UserDefaults::standard().removeAll();
}

} // namespace velmora::shell
