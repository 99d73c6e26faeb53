#include "app/core/logging/BundleInfo.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/FileLogger.h"
#include "app/core/logging/LogStatus.h"
#include "app/core/logging/SecretRedactor.h"
#include "app/core/rest/DeviceService.h"
#include "app/webcamera/WebCameraHooks.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryFile>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace velmora;

namespace {

const QString rememberedSecret = QStringLiteral("RememberedSecret0123456789");
// Secrets the redactor knows by their form only.
const QString bearerLine = QStringLiteral("Authorization: Bearer FormSecretBearer0123");
const QString jsonLine = QStringLiteral(R"({"refresh_token": "FormSecretRefresh0123"})");
const QStringList secrets = {rememberedSecret, QStringLiteral("FormSecretBearer0123"),
                             QStringLiteral("FormSecretRefresh0123")};

// Captures what the process writes to standard output while `work` runs.
QString standardOutputOf(const std::function<void()>& work) {
    QTemporaryFile out;
    if (!out.open())
        return {};
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(out.handle(), STDOUT_FILENO);
    work();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    out.seek(0);
    return QString::fromUtf8(out.readAll());
}

QString logFileText() {
    DefaultLoggerService::shared().flush();
    QFile file(FileLogger::currentLogFileURL().value_or(QString()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Every area's way of writing a log line ends at the door: whatever it writes, the log file and standard
// output show the secret masked.
TEST(LoggingDoor, EveryAreaWritesSecretsRedactedToTheLogFileAndStandardOutput) {
    DefaultLoggerService::shared().registerLoggers();
    SecretRedactor::remember(rememberedSecret);

    struct Row {
        const char* area;
        std::function<void(const QString& secretText)> write;
    };
    const std::vector<Row> rows = {
        {"rest", [](const QString& t) { Log::error("Networker", "getData(_:)", {t}); }},
        {"session", [](const QString& t) { Log::report("UserSessionManager", "setTokens(_:)", {t}); }},
        {"catalogue", [](const QString& t) { Log::error("ProductsVM", "fetchMyCloset()", {t}); }},
        {"account", [](const QString& t) { Log::error("LoginService", "googleSignIn()", {t}); }},
        {"shell", [](const QString& t) { Log::warning("AppDelegate", "reportFailure", {t}); }},
        {"device service", [](const QString& t) { DeviceService::log(t, "test()", OSLogType::debug); }},
        {"web camera",
         [](const QString& t) {
             WebCameraHooks::shared().log(WebCameraHooks::LogStatus::internalError, nullptr, __LINE__,
                                          "evaluateJavaScript", t);
         }},
        {"standard output",
         [](const QString& t) {
             Log::out({QStringLiteral("🔗 URL:"), t});
         }},
        {"extension", [](const QString& t) {
             Log::out({QStringLiteral("Received text:"), t});
             Log::system(Log::Level::error, t);
         }}};

    for (const Row& row : rows) {
        SCOPED_TRACE(row.area);
        const QString marker = QStringLiteral("area-%1").arg(QLatin1String(row.area));
        const QString printed = standardOutputOf([&] {
            for (const QString& text : {rememberedSecret, bearerLine, jsonLine}) {
                row.write(marker + QLatin1Char(' ') + text);
                Log::out({marker, text});
            }
        });
        EXPECT_TRUE(printed.contains(marker)) << printed.toStdString();
        EXPECT_TRUE(printed.contains(QStringLiteral("<redacted>"))) << printed.toStdString();
        for (const QString& secret : secrets)
            EXPECT_FALSE(printed.contains(secret)) << secret.toStdString() << "\n" << printed.toStdString();
    }

    const QString logged = logFileText();
    for (const char* area :
         {"rest", "session", "catalogue", "account", "shell", "device service", "web camera"})
        EXPECT_TRUE(logged.contains(QStringLiteral("area-%1").arg(QLatin1String(area)))) << area;
    EXPECT_TRUE(logged.contains(QStringLiteral("<redacted>")));
    for (const QString& secret : secrets)
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString() << "\n" << logged.toStdString();
}

// The door names the call site itself: the line of the call, and the source file's type when no caller is
// given; a line that a record's format fixes stays that number.
TEST(LoggingDoor, FillsInTheCallersFileAndLine) {
    DefaultLoggerService::shared().registerLoggers();
    const int line = __LINE__ + 1;
    Log::report({}, "fillsIn()", {"first"});
    Log::error("UserSessionManager", "clearCache(withRelaunch:)", {"second"}, Log::fixedLine(169));

    const QString logged = logFileText();
    EXPECT_TRUE(logged.contains(rawValue(LogStatus::internalReport) +
                                QStringLiteral(" LoggingDoorTest %1 fillsIn() first").arg(line)))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(rawValue(LogStatus::internalError) +
                                QStringLiteral(" UserSessionManager 169 clearCache(withRelaunch:) second")))
        << logged.toStdString();
}

// An observer handed a payload of another type than it takes leaves a line saying so; no payload at all
// stays quiet.
TEST(LoggingDoor, APayloadOfTheWrongTypeIsLogged) {
    DefaultLoggerService::shared().registerLoggers();
    auto& center = platform::NotificationCenter::defaultCenter();
    QObject context;
    QList<bool> received;
    center.addObserver(QStringLiteral("payloadTypeProbe"), &context, [&](const platform::Notification& n) {
        if (const bool* value = platform::objectAs<bool>(n))
            received << *value;
    });
    center.post(QStringLiteral("payloadTypeProbe"), true);
    center.post(QStringLiteral("payloadTypeProbe"), QStringLiteral("yes"));
    center.post(QStringLiteral("payloadTypeProbe"));

    EXPECT_EQ(received, QList<bool>{true});
    const QString logged = logFileText();
    EXPECT_EQ(logged.count(QStringLiteral("payload of payloadTypeProbe ignored")), 1) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("QString where bool was expected"))) << logged.toStdString();
}
