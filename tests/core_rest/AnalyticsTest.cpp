/*
 * Follows analytics events from AmplitudeAgent through AnalyticsTransport to an HTTP sink, and
 * checks what the transport's queue file holds while they cannot leave. The AnalyticsTest cases
 * run an agent against a loopback server whose handler collects the posted events in received. The
 * AnalyticsQueue cases build the transport directly, with a batch delay of an hour where events
 * must stay put, so that counts and file contents hold still. A restart is played by building a
 * second agent or transport over the same queue file.
 */
#include "app/core/rest/AmplitudeAgent.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telemetry/AnalyticsTransport.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

// Points analytics at the loopback server and gathers what arrives there. Delivery is
// asynchronous, so a case waits on received before it looks an event up.
class AnalyticsTest : public RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        // Events another case left undelivered wait in the queue file; this case's agents start without.
        QFile::remove(platform::Folders::applicationSupport() + QStringLiteral("/analytics-queue.json"));
        // One post may carry several events, so the array is spread out: received counts events,
        // not requests. The key is checked on every post, not just the first.
        server.handle("/2/httpapi", [this](const LoopbackServer::Request& r) {
            QJsonObject body = QJsonDocument::fromJson(r.body).object();
            EXPECT_EQ(body.value("api_key").toString(), "0123456789abcdef0123456789abcdef");
            for (const auto& e : body.value("events").toArray())
                received << e.toObject();
            return Reply{200, R"({"code":200})"};
        });
        // The cases build their agents after SetUp, so the address and key are in the
        // configuration by the time setup() runs.
        platform::AppConfig::shared().setValue(platform::config::analyticsEndpoint,
                                               server.origin() + "/2/httpapi");
        platform::AppConfig::shared().setValue(platform::config::analyticsApiKey,
                                               "0123456789abcdef0123456789abcdef");
    }
    // Gives the first event of the type, or an empty object when none came, so a missing event
    // fails the comparison that follows. It would hide a duplicate, which is why the cases check
    // the size of received too.
    QJsonObject event(const QString& type) const {
        for (const auto& e : received)
            if (e.value("event_type").toString() == type)
                return e;
        return {};
    }
    QList<QJsonObject> received;
};

TEST_F(AnalyticsTest, EventsReachTheSinkWithTheirProperties) {
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    ASSERT_TRUE(agent.isEnabled());
    // The session's debug text lives as long as the process; count this case's lines only.
    const auto trackLines = [] {
        return UserSessionManager::shared().debugMainText().count("📣 track event");
    };
    // Four of the five events below ask for a product, so the count must grow by 4;
    // desktop_gallery_click passes false and adds nothing.
    const auto linesBefore = trackLines();

    // The user and the product are set once and stay with the agent: 99 is expected on every
    // event, 42 on those that ask for a product and name none.
    agent.setAnalyticsUserId(99);
    agent.setCurrentProductId(42);
    agent.trackEvent("desktop_ARphoto", std::nullopt, std::nullopt, true);
    // An id given with the event wins over the current product: 7 is sent, not 42.
    agent.trackEvent("desktop_favorite", 7, std::nullopt, true);
    // With false as the last argument no product_id is sent, although 42 is still current; the
    // properties are compared whole, so an extra one would fail.
    agent.trackEvent("desktop_gallery_click", std::nullopt, QString("zoom"), false);
    // Usage began five seconds ago, so timeKey must come out near 5. The tolerance of one second
    // covers the time that passes between the two readings of the clock.
    agent.productUsageStart = AmplitudeAgent::referenceNow() - 5;
    agent.trackEventWithTime("desktop_ARtimeSpend", AmplitudeAgent::referenceNow());
    // Without a current product an event that asks for one still carries product_id, as "0".
    agent.setCurrentProductId(std::nullopt);
    agent.trackEvent("desktop_ARsaved", std::nullopt, std::nullopt, true);
    ASSERT_TRUE(waitFor([&] { return received.size() == 5; }));

    auto props = [&](const char* type) { return event(type).value("event_properties").toObject(); };
    EXPECT_EQ(props("desktop_ARphoto").value("product_id").toString(), "42");
    EXPECT_EQ(props("desktop_favorite").value("product_id").toString(), "7");
    EXPECT_EQ(props("desktop_gallery_click"), QJsonObject({{"service_name", "zoom"}}));
    EXPECT_EQ(props("desktop_ARtimeSpend").value("product_id").toString(), "42");
    EXPECT_NEAR(props("desktop_ARtimeSpend").value("timeKey").toDouble(), 5.0, 1.0);
    EXPECT_EQ(props("desktop_ARsaved").value("product_id").toString(), "0");
    for (const auto& e : received) {
        EXPECT_EQ(e.value("user_id").toString(), "99");
        EXPECT_FALSE(e.value("device_id").toString().isEmpty());
        EXPECT_GT(e.value("time").toInteger(), 0);
    }
    // Every event with a product writes one debug line; the others none.
    EXPECT_EQ(trackLines() - linesBefore, 4);
}

TEST_F(AnalyticsTest, EventsSentWhileTheSinkIsDownArriveAfterARestart) {
    // The server goes down before the agent exists, so neither event can slip through early.
    server.stop();
    {
        AmplitudeAgent agent(UserSessionManager::shared().defaults());
        agent.setup();
        int failures = 0;
        QObject::connect(agent.transport(), &platform::AnalyticsTransport::deliveryFailed,
                         [&] { ++failures; });
        agent.trackEvent("desktop_intro_continue");
        agent.trackEvent("desktop_app_start", 3, std::nullopt, true);
        // Two events are pending before any attempt as well; only after a failed delivery does the
        // count show that a failure keeps them.
        ASSERT_TRUE(waitFor([&] { return failures > 0; }));
        EXPECT_EQ(agent.transport()->pendingCount(), 2);
    }
    // The configuration still holds the old origin, so the second agent finds the server only if
    // it listens at the same address again. The first agent is gone by now, and the events can
    // come only from what it stored.
    ASSERT_TRUE(server.listenAgain());
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    // Waits for at least two events and then for an empty queue before asking for exactly two, so
    // that an event delivered twice is noticed.
    ASSERT_TRUE(waitFor([&] { return received.size() >= 2; }, 60000));
    EXPECT_TRUE(waitFor([&] { return agent.transport()->pendingCount() == 0; }));
    EXPECT_EQ(received.size(), 2);
    EXPECT_FALSE(event("desktop_intro_continue").isEmpty());
    EXPECT_EQ(event("desktop_app_start").value("event_properties").toObject().value("product_id").toString(),
              "3");
}

namespace {
// Appending keeps a file's inode, while putting a new file in its place normally changes it. A
// failed stat gives 0, which the caller rules out before comparing.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}
// The number n makes each event recognisable, so a case can tell which ones were kept and in what
// order.
QJsonObject numbered(int n) {
    return QJsonObject{{"event_type", "desktop_app_start"}, {"n", n}};
}
} // namespace

// Events are appended to the queue file, not written whole each time; a full queue drops its oldest and
// says how many.
TEST(AnalyticsQueue, AppendsAndDropsTheOldestWhenFull) {
    QTemporaryDir dir;
    const QString file = dir.filePath("queue");
    // Nothing listens there, and no batch leaves while the events are queued.
    platform::AnalyticsTransport transport(QUrl("http://127.0.0.1:9/2/httpapi"), "key", file);
    transport.setBatchDelay(3600 * 1000);
    QSignalSpy dropped(&transport, &platform::AnalyticsTransport::eventsDropped);
    transport.send(numbered(0));
    const ino_t first = inodeOf(file);
    ASSERT_NE(first, ino_t(0));
    for (int n = 1; n < 50; ++n)
        transport.send(numbered(n));
    EXPECT_EQ(inodeOf(file), first) << "the queue file was replaced instead of appended to";

    const int total = 10000 + 250;
    for (int n = 50; n < total; ++n)
        transport.send(numbered(n));
    EXPECT_LE(transport.pendingCount(), 10000);
    // Each eventsDropped signal carries a number of events, so the numbers are summed rather than
    // the signals counted. More than the bare excess may go at once: only the sum is exact,
    // dropped plus pending being 10250, with at least 250 dropped.
    int droppedCount = 0;
    for (const auto& args : dropped)
        droppedCount += args.at(0).toInt();
    EXPECT_EQ(droppedCount + transport.pendingCount(), total);
    EXPECT_GE(droppedCount, 250);

    // What is kept is the newest, in order, and a restart reads it all back.
    platform::AnalyticsTransport again(QUrl("http://127.0.0.1:9/2/httpapi"), "key", file);
    // The first transport is still alive, so whatever this one reads was on disk already and not
    // written at shutdown.
    again.setBatchDelay(3600 * 1000);
    EXPECT_TRUE(again.queueFileProblem().isEmpty()) << again.queueFileProblem().toStdString();
    EXPECT_EQ(again.pendingCount(), transport.pendingCount());
}

// A start never waits on the queue file: a huge one is cut to the cap as it is read (the newest kept), and a
// FIFO in its place is refused and replaced by a regular file.
TEST(AnalyticsQueue, AHugeQueueIsCutWhenReadAndAFifoIsRefused) {
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int n = 0; n < 100000; ++n)
            f.write(QJsonDocument(numbered(n)).toJson(QJsonDocument::Compact) + '\n');
    }
    platform::AnalyticsTransport transport(QUrl("http://127.0.0.1:9/2/httpapi"), "key", huge);
    transport.setBatchDelay(3600 * 1000);
    EXPECT_EQ(transport.pendingCount(), platform::AnalyticsTransport::maxQueued);
    // The loss is reported as a number: with a cap of 10000, 90000 of the 100000 lines are
    // dropped.
    EXPECT_EQ(transport.droppedOnLoad(), 100000 - platform::AnalyticsTransport::maxQueued);
    EXPECT_TRUE(transport.queueFileProblem().isEmpty()) << transport.queueFileProblem().toStdString();
    // Reading the file again shows that the cut was written back during loading; otherwise this
    // start would drop the same lines once more.
    platform::AnalyticsTransport again(QUrl("http://127.0.0.1:9/2/httpapi"), "key", huge);
    EXPECT_EQ(again.pendingCount(), platform::AnalyticsTransport::maxQueued);
    EXPECT_EQ(again.droppedOnLoad(), 0) << "written back at its cap";

    const QString fifo = dir.filePath("fifo");
    // Opening a FIFO for reading normally blocks until a writer comes, which would hang the start.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    platform::AnalyticsTransport fromFifo(QUrl("http://127.0.0.1:9/2/httpapi"), "key", fifo);
    fromFifo.setBatchDelay(3600 * 1000);
    EXPECT_TRUE(fromFifo.queueFileProblem().contains("FIFO")) << fromFifo.queueFileProblem().toStdString();
    EXPECT_EQ(fromFifo.pendingCount(), 0);
    fromFifo.send(numbered(1));
    EXPECT_TRUE(QFileInfo(fifo).isFile()) << "appending to a FIFO would block";
}

// Past its cap of 10000 the queue keeps the newest events, in the order they came, and drops the oldest;
// the file holds exactly what is kept.
TEST(AnalyticsQueue, PastTheCapTheNewestEventsRemain) {
    struct Row {
        const char* name;
        int sent;
    };
    const Row rows[] = {{"one past the cap", 10001}, {"a batch past the cap", 10100}, {"far past", 12345}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("queue");
        platform::AnalyticsTransport transport(QUrl("http://127.0.0.1:9/2/httpapi"), "key", file);
        transport.setBatchDelay(3600 * 1000);
        QSignalSpy dropped(&transport, &platform::AnalyticsTransport::eventsDropped);
        for (int n = 0; n < row.sent; ++n)
            transport.send(numbered(n));

        // The file is read while the transport lives, so it must be up to date after each send.
        QFile queue(file);
        ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
        QList<int> kept;
        // The newline after the last event leaves an empty piece, which is skipped. A line without
        // a readable n becomes -1 and breaks the checks below.
        for (const QByteArray& line : queue.readAll().split('\n'))
            if (!line.isEmpty())
                kept << QJsonDocument::fromJson(line).object().value("n").toInt(-1);
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_LE(kept.size(), 10000);
        EXPECT_EQ(kept.size(), transport.pendingCount());
        EXPECT_EQ(kept.last(), row.sent - 1) << "the newest event was dropped";
        EXPECT_GT(kept.first(), 0) << "the oldest event was kept";
        // Steps of one ending at sent - 1 leave no room for a gap, a duplicate or a swap. For
        // 10001 events the last is 10000 and the first at least 1. The assertion stops at the
        // first break instead of reporting thousands.
        for (qsizetype i = 1; i < kept.size(); ++i)
            ASSERT_EQ(kept[i], kept[i - 1] + 1) << "at " << i;
        int droppedCount = 0;
        for (const auto& args : dropped)
            droppedCount += args.at(0).toInt();
        EXPECT_EQ(droppedCount, row.sent - kept.size());
    }
}

// A queue file that cannot be read whole is said so; what can be read of it is kept.
TEST(AnalyticsQueue, ADamagedQueueFileIsReported) {
    const QByteArray line = R"({"event_type":"desktop_app_start","n":1})"
                            "\n";
    struct Row {
        const char* name;
        QByteArray content;
        bool damaged;
        int kept;
    };
    // The formula gives the same bytes on each run, beginning 13, 151, so a failure can be
    // repeated. The values run from 0 to 250 and include newlines and bytes outside ASCII.
    QByteArray noise(2048, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    // Lines stand on their own: a cut third line costs only itself and two remain. An array counts
    // as a whole: without its end even the complete first object is lost, so 0 are kept.
    const Row rows[] = {
        {"lines", line + line, false, 2},
        {"an earlier version's array", R"([{"event_type":"a"},{"event_type":"b"},{"event_type":"c"}])", false,
         3},
        {"last line cut by a crash", line + line + R"({"event_type":"desk)", true, 2},
        {"random bytes", noise, true, 0},
        {"a broken array", R"([{"event_type":"a"},)", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("queue");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.content);
        }
        platform::AnalyticsTransport transport(QUrl("http://127.0.0.1:9/2/httpapi"), "key", path);
        transport.setBatchDelay(3600 * 1000);
        EXPECT_EQ(!transport.queueFileProblem().isEmpty(), row.damaged)
            << transport.queueFileProblem().toStdString();
        EXPECT_EQ(transport.pendingCount(), row.kept);
        // The damage is gone from the file: the next start reads it cleanly.
        platform::AnalyticsTransport again(QUrl("http://127.0.0.1:9/2/httpapi"), "key", path);
        EXPECT_TRUE(again.queueFileProblem().isEmpty());
        EXPECT_EQ(again.pendingCount(), row.kept);
    }
}

TEST_F(AnalyticsTest, WithoutAKeyAnalyticsIsOff) {
    // Overrides the key that SetUp stored, before the agent is built.
    platform::AppConfig::shared().setValue(platform::config::analyticsApiKey, "");
    AmplitudeAgent agent(UserSessionManager::shared().defaults());
    agent.setup();
    EXPECT_FALSE(agent.isEnabled());
    agent.trackEvent("desktop_intro_continue");
    // The selected product is remembered in the defaults even with analytics off.
    agent.setCurrentProductId(5);
    EXPECT_EQ(UserSessionManager::shared().defaults().integerForKey("lastSelectedProductId"), 5);
}

} // namespace
