#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velmora::test::StandinFixture;

namespace {

class ControlApiTest : public ::testing::Test {
protected:
    StandinFixture standin;
};

// Each row scripts one fault, sends a request that must meet it, then sends the same request
// again, which must succeed. A fault left over from one row would therefore show up in that row,
// not in the next.
TEST_F(ControlApiTest, ScriptedFaultsHitTheNextRequestsOfTheirPath) {
    ASSERT_TRUE(standin.started());
    struct Row {
        const char* name;
        QJsonObject fault;
        int status;
        QByteArray body; // empty: not checked
    };
    const QString path = QStringLiteral("/v2/core/mobile_app_config/");
    // A dropped connection has no HTTP status, so that row expects 0. Its count is 3, yet one
    // apiGet has to use it up, because the request that follows must get 200; the count thus
    // depends on how often the client tries again after a lost connection.
    const std::vector<Row> rows = {
        {"401 with the default body", {{"status", 401}}, 401, R"({"detail":"Invalid token."})"},
        {"500 with a given body",
         {{"status", 500}, {"body", QJsonObject{{"detail", "boom"}}}},
         500,
         R"({"detail":"boom"})"},
        {"undecodable body", {{"body", "<<not json>>"}}, 200, "<<not json>>"},
        {"dropped connection", {{"drop", true}, {"count", 3}}, 0, {}},
        {"prefix path", {{"path", "/v2/core/*"}, {"status", 503}}, 503, {}},
    };
    for (const Row& row : rows) {
        QJsonObject fault = row.fault;
        if (!fault.contains(QStringLiteral("path")))
            fault.insert(QStringLiteral("path"), path);
        standin.scriptFault(fault);
        const auto faulted =
            standin.apiGet(QStringLiteral("core/mobile_app_config/"), standin.guestAccessToken());
        EXPECT_EQ(faulted.status, row.status) << row.name;
        if (!row.body.isEmpty()) {
            EXPECT_EQ(faulted.body, row.body) << row.name;
        }
        EXPECT_EQ(
            standin.apiGet(QStringLiteral("core/mobile_app_config/"), standin.guestAccessToken()).status, 200)
            << row.name << ": a fault of count 1 is used up";
    }

    // With a count of 2 the answers must be 500, 500, 200. If the request for user/ used up one of
    // them, the second answer would already be 200.
    standin.scriptFault({{"path", path}, {"status", 500}, {"count", 2}});
    standin.apiGet(QStringLiteral("user/"),
                   standin.guestAccessToken()); // another path leaves the fault alone
    for (int expected : {500, 500, 200})
        EXPECT_EQ(
            standin.apiGet(QStringLiteral("core/mobile_app_config/"), standin.guestAccessToken()).status,
            expected);

    // A fault with only a delay holds the normal answer back and does not replace it, hence the
    // 200. The clock starts after the fault is scripted, so that scripting it does not count
    // towards the 400 ms.
    standin.scriptFault({{"path", path}, {"delayMs", 400}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(standin.apiGet(QStringLiteral("core/mobile_app_config/"), standin.guestAccessToken()).status,
              200);
    EXPECT_GE(clock.elapsed(), 400);

    // Posted directly to see the status: a fault whose path does not begin with a slash is
    // refused.
    EXPECT_EQ(
        standin.post(QUrl(standin.control() + QStringLiteral("faults")), R"({"path":"no-slash"})").status,
        400);
}

TEST_F(ControlApiTest, RequestLogKeepsWhatArrivedUntilReset) {
    ASSERT_TRUE(standin.started());
    // The vendor value holds an escaped ampersand and a plus. Decoding would turn "a%26b+c" into
    // "a&b c", which can no longer be told from two parameters, so the log has to keep the raw
    // text.
    standin.apiGet(QStringLiteral("products/store?skip=50&limit=50&vendors=a%26b+c"),
                   standin.guestAccessToken());
    standin.post(QUrl(standin.api() + QStringLiteral("auth/token/")), R"({"grant_type":"refresh_token"})");
    const QJsonArray log = standin.requests();
    ASSERT_EQ(log.size(), 2);
    const QJsonObject get = log[0].toObject();
    EXPECT_EQ(get[QStringLiteral("method")], QStringLiteral("GET"));
    EXPECT_EQ(get[QStringLiteral("path")], QStringLiteral("/v2/products/store"));
    EXPECT_EQ(get[QStringLiteral("query")], QStringLiteral("skip=50&limit=50&vendors=a%26b+c"))
        << "the query as sent";
    EXPECT_EQ(get[QStringLiteral("headers")][QStringLiteral("XAuthorization")],
              QStringLiteral("Bearer ") + standin.guestAccessToken());
    EXPECT_EQ(get[QStringLiteral("headers")][QStringLiteral("Velmora-DeviceCamera")], QStringLiteral("true"));
    EXPECT_EQ(log[1][QStringLiteral("body")], QStringLiteral(R"({"grant_type":"refresh_token"})"));
    EXPECT_EQ(standin.requestsTo(QStringLiteral("/v2/auth/token/")).size(), 1);

    // This fault is never used before the reset. Without the reset the request below would get the
    // 500, so its 200 shows that pending faults are dropped along with the log.
    standin.failNext(QStringLiteral("/v2/user/"), 500);
    standin.reset();
    EXPECT_TRUE(standin.requests().isEmpty());
    EXPECT_EQ(standin.apiGet(QStringLiteral("user/"), standin.guestAccessToken()).status, 200)
        << "faults are gone";
}

// Nothing may be kept by a cache, but the page's script while "cacheablePageScript" is on, until a reset.
TEST_F(ControlApiTest, ThePagesScriptIsCacheableOnlyWhenAskedFor) {
    ASSERT_TRUE(standin.started());
    const QUrl script(standin.page() + QStringLiteral("camera.js"));
    const QUrl page(standin.page());
    // Counts the fields as well as returning the value, since a second, contradicting
    // Cache-Control field would not show in the single value returned. Names are compared without
    // regard to case, as HTTP requires.
    auto caching = [](const StandinFixture::Reply& reply) {
        EXPECT_EQ(reply.status, 200);
        int fields = 0;
        for (const auto& [name, value] : reply.headers)
            fields += name.compare("Cache-Control", Qt::CaseInsensitive) == 0;
        EXPECT_EQ(fields, 1) << "one Cache-Control field";
        return reply.header("Cache-Control");
    };
    EXPECT_EQ(caching(standin.get(script)), "no-store");
    standin.changeSettings({{"cacheablePageScript", true}});
    EXPECT_EQ(caching(standin.get(script)), "max-age=3600");
    EXPECT_EQ(caching(standin.get(page)), "no-store") << "the page itself stays uncached";
    // The setting is still on here, so the "no-store" below comes from the reset alone.
    standin.reset();
    EXPECT_EQ(caching(standin.get(script)), "no-store");
}

TEST_F(ControlApiTest, WrittenConfigPointsBothProgramsAtTheStandin) {
    ASSERT_TRUE(standin.started());
    // The fixture's file for this test's config folder.
    QSettings written(standin.writeConfig(), QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("api/base.production")).toString(), standin.api());
    EXPECT_EQ(written.value(QStringLiteral("api/guestAccessToken.2")).toString(), standin.guestAccessToken());
    EXPECT_EQ(written.value(QStringLiteral("webcamera/pageAddress")).toString(), standin.page());
    EXPECT_EQ(written.value(QStringLiteral("signaling/address")).toString(), standin.signaling());
    EXPECT_EQ(written.value(QStringLiteral("analytics/endpoint")).toString(), standin.analytics());
    EXPECT_EQ(written.value(QStringLiteral("google/tokenUrl")).toString(),
              standin.google() + QStringLiteral("token"));

    // The program's own option, as the README's run command uses it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VELMORA/velmora.conf"));
    QProcess run;
    run.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora-standin"),
              {QStringLiteral("--write-config"), path});
    // Waits for the line the program prints, but also stops when the process has ended. A program
    // that fails at once then gives an empty line and failed expectations instead of using up the
    // whole wait.
    ASSERT_TRUE(
        velmora::test::waitFor([&] { return run.canReadLine() || run.state() == QProcess::NotRunning; }));
    const QJsonObject line = QJsonDocument::fromJson(run.readLine()).object();
    EXPECT_EQ(line[QStringLiteral("config")], path);
    QSettings own(path, QSettings::IniFormat);
    // Compared with the address the program printed, not with the fixture's: this is a separate
    // process with addresses of its own.
    EXPECT_EQ(own.value(QStringLiteral("api/base.production")).toString(),
              line[QStringLiteral("api")].toString());
    EXPECT_EQ(own.value(QStringLiteral("api/clientSecret.2")).toString().size(), 128);
    EXPECT_EQ(own.value(QStringLiteral("analytics/apiKey")).toString().size(), 32);
    // Masks out all but the two read bits: mode 0600 leaves nothing and passes, 0640 leaves
    // ReadGroup and fails.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions())
        << "the file holds secrets";
    // The program keeps serving until it is told to stop. Waiting up to ten seconds lets it end
    // before QProcess is destroyed, which would kill it.
    run.terminate();
    run.waitForFinished(10000);
}

} // namespace
