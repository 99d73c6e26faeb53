#include "app/core/rest/Networker.h"
#include "app/account/UserService.h"
#include "app/core/logging/BaseLogger.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/TokensManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

const QByteArray userBody = R"({"id": 7, "email": "ann@velmora.test", "profile": {"username": "ann"}})";

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

template <typename T> T await(QFuture<T> future) {
    EXPECT_TRUE(waitFor([&] { return future.isFinished(); }));
    return future.result();
}

class NetworkerTest : public RestFixture {
protected:
    QUrl userUrl() const { return makeApiURL(QStringLiteral("user/")); }
    QList<LoopbackServer::Request> userRequests() const { return server.requestsTo("/v2/user/"); }
    QList<LoopbackServer::Request> tokenRequests() const { return server.requestsTo("/v2/auth/token/"); }
};

TEST_F(NetworkerTest, GuestStartCallsUserWithTheGuestTokenAndStandardHeaders) {
    server.script("/v2/user/", {Reply{200, userBody}});
    EXPECT_EQ(UserSessionManager::shared().accessToken(), guestAccess);

    UserService service(std::make_shared<Networker>());
    int calls = 0;
    bool mainThread = false;
    service.fetchUser([&](Result<CurrentUserModel> result) {
        ++calls;
        mainThread = onMainThread();
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value().id, 7);
    });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_TRUE(mainThread);

    ASSERT_EQ(userRequests().size(), 1);
    const auto request = userRequests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("XAuthorization"), "Bearer " + guestAccess.toUtf8());
    EXPECT_EQ(request.header("Authorization"), "");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Velmora-DeviceCamera"), "true");
    ASSERT_TRUE(UserSessionManager::shared().currentUser());
    EXPECT_EQ(UserSessionManager::shared().currentUser()->email.value_or(QString()), "ann@velmora.test");
}

TEST_F(NetworkerTest, ExpiredTokenRefreshesOnceAndRetriesWithTheNewToken) {
    server.script("/v2/user/", {Reply{401, userBody}, Reply{200, userBody}});
    server.script("/v2/auth/token/",
                  {Reply{200, tokenAnswer("FreshAccess0123456789", "FreshRefresh0123456789")}});
    UserSessionManager::shared();

    Networker client;
    int calls = 0;
    Result<CurrentUserModel> outcome;
    client.get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                 [&](Result<CurrentUserModel> r) {
                                     ++calls;
                                     outcome = r;
                                 });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    ASSERT_TRUE(outcome) << outcome.error().text.toStdString();

    ASSERT_EQ(userRequests().size(), 2);
    EXPECT_EQ(userRequests()[0].header("XAuthorization"), "Bearer " + guestAccess.toUtf8());
    EXPECT_EQ(userRequests()[1].header("XAuthorization"), "Bearer FreshAccess0123456789");

    ASSERT_EQ(tokenRequests().size(), 1);
    const auto refresh = tokenRequests().first();
    EXPECT_EQ(refresh.method, "POST");
    EXPECT_EQ(refresh.header("XAuthorization"), "");
    EXPECT_EQ(refresh.header("Velmora-DeviceCamera"), "true");
    QJsonObject body = QJsonDocument::fromJson(refresh.body).object();
    EXPECT_EQ(body.value("grant_type").toString(), "refresh_token");
    EXPECT_EQ(body.value("refresh_token").toString(), guestRefresh);
    EXPECT_EQ(body.value("client_secret").toString(), clientSecret);

    // A guest stays a guest after a refresh with the guest refresh token.
    EXPECT_EQ(UserSessionManager::shared().accessToken(), "FreshAccess0123456789");
    EXPECT_FALSE(UserSessionManager::shared().realUser());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(NetworkerTest, RefreshRefusedTwiceLogsOutOnceAndFails) {
    server.handle("/v2/user/", [](const auto&) { return Reply{401, userBody}; });
    // The token request itself answers 401: that must end the refresh, not start another one.
    server.handle("/v2/auth/token/", [](const auto&) { return Reply{401, R"({"detail":"invalid"})"}; });
    UserSessionManager::shared();

    int tabSwitches = 0, loginUpdates = 0, avatarUpdates = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    QObject context;
    center.addObserver("tabSwitchPublisher", &context, [&](const platform::Notification& n) {
        ++tabSwitches;
        EXPECT_EQ(std::any_cast<int>(n.object), 1);
    });
    center.addObserver("loginUpdate", &context, [&](const auto&) { ++loginUpdates; });
    center.addObserver("avatarUpdate", &context, [&](const auto&) { ++avatarUpdates; });

    Networker client;
    int calls = 0;
    Result<QByteArray> outcome;
    client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt, [&](Result<QByteArray> r) {
        ++calls;
        outcome = r;
    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, "👹 could not refresh access token after retry");
    EXPECT_EQ(tokenRequests().size(), 2);
    EXPECT_EQ(userRequests().size(), 1);
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_EQ(loginUpdates, 1);
    EXPECT_EQ(avatarUpdates, 1);
    EXPECT_EQ(UserSessionManager::shared().accessToken(), "");
    EXPECT_FALSE(UserSessionManager::shared().realUser());
    EXPECT_EQ(calls, 1);
}

TEST_F(NetworkerTest, ConcurrentRequestsWhoseRefreshFailsSignOutOnce) {
    server.handle("/v2/user/", [](const auto&) { return Reply{401, userBody}; });
    server.handle("/v2/auth/token/", [](const auto&) { return Reply{400, R"({"error":"invalid_grant"})"}; });
    UserSessionManager::shared();
    int loginUpdates = 0, tabSwitches = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    QObject context;
    center.addObserver("loginUpdate", &context, [&](const auto&) { ++loginUpdates; });
    center.addObserver("tabSwitchPublisher", &context, [&](const auto&) { ++tabSwitches; });

    // The refresh's answer waits until all three were refused, so that each meets the refresh in flight.
    server.hold("/v2/auth/token/");
    RefusalCounter refusals;
    Networker client;
    QStringList failures;
    for (int i = 0; i < 3; ++i)
        client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                       [&](Result<QByteArray> r) { failures << (r ? QString() : r.error().text); });
    ASSERT_TRUE(waitFor([&] { return refusals.count() == 3; })) << refusals.count();
    server.release("/v2/auth/token/");
    ASSERT_TRUE(waitFor([&] { return failures.size() == 3; }));
    for (const QString& failure : failures)
        EXPECT_EQ(failure, "👹 could not refresh access token after retry");
    // One refresh and its one second try for all three, then one sign-out.
    EXPECT_EQ(tokenRequests().size(), 2);
    EXPECT_EQ(loginUpdates, 1);
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_EQ(userRequests().size(), 3);
}

// A refresh asked for by one session and answered after that session ended belongs to nobody: the
// session that came meanwhile stays as it is.
TEST_F(NetworkerTest, RefreshAnsweredAfterTheSessionChangedIsDropped) {
    struct Row {
        const char* name;
        std::function<void(UserSessionManager&)> change;
        QString access;
        bool realUser;
    };
    const std::vector<Row> rows = {
        {"sign-out",
         [](UserSessionManager& s) {
             s.logout();
             s.setGuestTokens();
         },
         guestAccess, false},
        {"another sign-in",
         [](UserSessionManager& s) {
             s.setTokens(TokenConvertModel{"OtherAccess0123456789", 3600, "Bearer", "s", "OtherRefresh0123"});
         },
         "OtherAccess0123456789", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& session = UserSessionManager::shared();
        session.logout();
        session.setGuestTokens();
        Locker::shared().set("loginTypeKey", "GOOGLE");
        session.setTokens(TokenConvertModel{"UserAccess0123456789", 60, "Bearer", "s", "UserRefresh0123"});
        server.handle("/v2/user/", [](const LoopbackServer::Request& r) {
            return r.header("XAuthorization") == "Bearer UserAccess0123456789" ? Reply{401, userBody}
                                                                               : Reply{200, userBody};
        });
        server.handle("/v2/auth/token/", [&](const auto&) {
            row.change(session);
            return Reply{200, tokenAnswer("LateAccess0123456789", "LateRefresh0123456789")};
        });

        bool refreshed = true, done = false;
        TokensManager::shared().refreshToken([&](bool ok) {
            refreshed = ok;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(refreshed);
        EXPECT_EQ(session.accessToken(), row.access);
        EXPECT_EQ(session.realUser(), row.realUser);
        EXPECT_EQ(Locker::shared().get("accessToken").value_or(QString()), row.access);

        // The same through a request refused with the old token: no sign-out follows.
        session.setTokens(TokenConvertModel{"UserAccess0123456789", 60, "Bearer", "s", "UserRefresh0123"});
        int loginUpdates = 0;
        QObject context;
        platform::NotificationCenter::defaultCenter().addObserver("loginUpdate", &context,
                                                                  [&](const auto&) { ++loginUpdates; });
        Networker client;
        std::optional<Result<QByteArray>> outcome;
        client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                       [&](Result<QByteArray> r) { outcome = r; });
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
        EXPECT_FALSE(*outcome);
        EXPECT_EQ(session.accessToken(), row.access);
        EXPECT_EQ(session.realUser(), row.realUser);
        EXPECT_EQ(loginUpdates, 0);
    }
    UserSessionManager::shared().logout();
    UserSessionManager::shared().setGuestTokens();
}

TEST_F(NetworkerTest, RetryAnsweredWith401AgainIsFinal) {
    server.script("/v2/user/", {Reply{401, "first"}, Reply{401, "second"}});
    server.script("/v2/auth/token/",
                  {Reply{200, tokenAnswer("FreshAccess0123456789", "FreshRefresh0123456789")}});
    UserSessionManager::shared();

    Networker client;
    int calls = 0;
    Result<QByteArray> outcome;
    client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt, [&](Result<QByteArray> r) {
        ++calls;
        outcome = r;
    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.value(), "second");
    EXPECT_EQ(tokenRequests().size(), 1);
}

TEST_F(NetworkerTest, CompletionRunsOnceWhenTheClientIsReleasedDuringTheRefresh) {
    server.script("/v2/user/", {Reply{401, userBody}, Reply{200, userBody}});
    auto client = std::make_unique<Networker>();
    server.handle("/v2/auth/token/", [&](const auto&) {
        client.reset();
        return Reply{200, tokenAnswer("FreshAccess0123456789", "FreshRefresh0123456789")};
    });
    UserSessionManager::shared();

    int calls = 0;
    client->get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                  [&](Result<CurrentUserModel> r) {
                                      ++calls;
                                      EXPECT_TRUE(r);
                                  });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_FALSE(client);
    EXPECT_EQ(userRequests().size(), 2);
    EXPECT_EQ(calls, 1);
}

TEST_F(NetworkerTest, CompletionOutcomesByAnswer) {
    UserSessionManager::shared();
    Networker client;

    // Any status but 401 decides by the body alone.
    server.script("/v2/user/", {Reply{500, userBody}});
    Result<CurrentUserModel> decoded;
    int calls = 0;
    client.get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                 [&](Result<CurrentUserModel> r) { decoded = r, ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_TRUE(decoded);

    // A 401 is an expired token whatever its body: the server's refusal is no user record, and the
    // retry after the refresh decides. A body that does not decode otherwise is a decoding failure.
    server.script("/v2/user/", {Reply{401, R"({"detail": "Invalid token."})"}, Reply{200, "not json"}});
    server.script("/v2/auth/token/", {Reply{200, tokenAnswer("FreshAccess0123456789", "FreshRefresh01")}});
    client.get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                 [&](Result<CurrentUserModel> r) { decoded = r, ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, "👹 error decoding: CurrentUserModel");
    EXPECT_EQ(tokenRequests().size(), 1);
    EXPECT_EQ(userRequests().size(), 3);
    EXPECT_EQ(userRequests().last().header("XAuthorization"), "Bearer FreshAccess0123456789");

    // Only text headers go on the wire.
    HeaderSet headers = defaultApiHeaders();
    headers.insert("X-Number", 5);
    server.script("/v2/user/", {Reply{500, "oops"}});
    Result<QByteArray> raw;
    client.getData(userUrl(), HttpMethod::get, headers, std::nullopt,
                   [&](Result<QByteArray> r) { raw = r, ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls == 3; }));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw.value(), "oops");
    EXPECT_EQ(server.requests().last().header("X-Number"), "");

    // Started from another thread, the request still completes on the main thread.
    server.script("/v2/user/", {Reply{200, "from a worker"}});
    bool fromWorkerOnMain = false;
    std::thread worker([&] {
        client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                       [&](Result<QByteArray> r) {
                           raw = r, ++calls;
                           fromWorkerOnMain = onMainThread();
                       });
    });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return calls == 4; }));
    EXPECT_TRUE(fromWorkerOnMain);
    EXPECT_EQ(raw.value(), "from a worker");

    // A transport failure arrives on the main thread like every other outcome.
    server.stop();
    bool mainThread = false;
    client.getData(userUrl(), HttpMethod::get, headers, std::nullopt, [&](Result<QByteArray> r) {
        raw = r, ++calls;
        mainThread = onMainThread();
    });
    ASSERT_TRUE(waitFor([&] { return calls == 5; }));
    EXPECT_FALSE(raw);
    EXPECT_TRUE(raw.error().isTransport());
    EXPECT_TRUE(mainThread);
}

// A record that notes the thread it is decoded on.
struct ThreadProbe {
    static inline std::atomic<QThread*> decodedOn{nullptr};
    static ThreadProbe fromJson(const nlohmann::json&, const std::string&) {
        decodedOn = QThread::currentThread();
        return {};
    }
};

// Keeps the lines the logging service hands to its loggers.
class CapturingLogger : public BaseLogger {
public:
    CapturingLogger() { setAsynchronous(false); }
    void write(LogStatus, FileReportType, const QString& line) override {
        std::lock_guard lock(mutex);
        lines << line;
    }
    QStringList taken() {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    QStringList lines;
};

// Sends this process's standard output to a file while it lives.
class StandardOutputCapture {
public:
    StandardOutputCapture() {
        file.open();
        std::fflush(stdout);
        saved = dup(1);
        dup2(file.handle(), 1);
    }
    ~StandardOutputCapture() { release(); }
    QByteArray release() {
        if (saved >= 0) {
            std::fflush(stdout);
            dup2(saved, 1);
            close(saved);
            saved = -1;
        }
        file.seek(0);
        return file.readAll();
    }

private:
    QTemporaryFile file;
    int saved = -1;
};

// Both completion forms take an empty answer for the missing one, whatever its status.
TEST_F(NetworkerTest, AnEmptyAnswerIsTheMissingAnswerInBothCompletionForms) {
    UserSessionManager::shared();
    Networker client;
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        server.script("/v2/user/", {Reply{status, ""}, Reply{status, ""}});
        std::optional<Result<CurrentUserModel>> record;
        client.get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                     [&](Result<CurrentUserModel> r) { record = r; });
        std::optional<Result<QByteArray>> raw;
        client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                       [&](Result<QByteArray> r) { raw = r; });
        ASSERT_TRUE(waitFor([&] { return record && raw; }));
        ASSERT_FALSE(*record);
        EXPECT_EQ(record->error().text, "👹 error response: CurrentUserModel");
        ASSERT_FALSE(*raw);
        EXPECT_EQ(raw->error().text, "👹 error data");
    }
}

// The decoded form decodes off the main thread, in both its completion and its asynchronous form, and
// still answers on the main thread.
TEST_F(NetworkerTest, DecodingRunsOffTheMainThread) {
    UserSessionManager::shared();
    Networker client;
    server.handle("/v2/user/", [](const auto&) { return Reply{200, "{}"}; });
    ThreadProbe::decodedOn = nullptr;
    bool answered = false, answeredOnMain = false;
    client.get<ThreadProbe>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                            [&](Result<ThreadProbe> r) {
                                answered = r.isSuccess();
                                answeredOnMain = onMainThread();
                            });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(answeredOnMain);
    ASSERT_NE(ThreadProbe::decodedOn.load(), nullptr);
    EXPECT_NE(ThreadProbe::decodedOn.load(), QCoreApplication::instance()->thread());

    ThreadProbe::decodedOn = nullptr;
    bool asyncOnMain = false;
    auto result =
        await(client.getAsync<ThreadProbe>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt)
                  .then(QtFuture::Launch::Sync, [&](Result<ThreadProbe> r) {
                      asyncOnMain = onMainThread();
                      return r;
                  }));
    EXPECT_TRUE(result.isSuccess());
    EXPECT_TRUE(asyncOnMain);
    ASSERT_NE(ThreadProbe::decodedOn.load(), nullptr);
    EXPECT_NE(ThreadProbe::decodedOn.load(), QCoreApplication::instance()->thread());
}

// A large answer reaches the log once, cut to a bounded length, and standard output not at all.
TEST_F(NetworkerTest, ALargeAnswerIsLoggedOnceAndCut) {
    UserSessionManager::shared();
    auto logger = std::make_shared<CapturingLogger>();
    DefaultLoggerService::shared().insert(logger);
    const QByteArray marker = "LARGE-ANSWER-";
    QByteArray padding;
    for (int i = 0; i < 100000; ++i)
        padding += marker;
    const QByteArray body = R"({"padding": ")" + padding + R"("})"; // 1.3 MB, and no user record
    server.handle("/v2/user/", [&](const auto&) { return Reply{500, body}; });
    Networker client;
    StandardOutputCapture out;
    std::optional<Result<CurrentUserModel>> record;
    client.get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                 [&](Result<CurrentUserModel> r) { record = r; });
    ASSERT_TRUE(waitFor([&] { return record.has_value(); }));
    DefaultLoggerService::shared().flush();
    const QByteArray printed = out.release();
    EXPECT_FALSE(*record);

    const QStringList lines = logger->taken();
    const QStringList exchange = lines.filter("🔗 URL:");
    ASSERT_EQ(exchange.size(), 1) << lines.join('\n').left(2000).toStdString();
    EXPECT_LT(exchange.first().size(), 3 * 4096);
    EXPECT_TRUE(exchange.first().contains(QString("(%1 bytes in all)").arg(body.size())));
    int bodyCopiesInLog = 0;
    for (const QString& line : lines)
        bodyCopiesInLog += line.count(QString::fromUtf8(marker));
    EXPECT_LT(bodyCopiesInLog * marker.size(), 2 * 4096);
    EXPECT_LT(printed.count(marker) * marker.size(), 100) << printed.left(500).toStdString();
    EXPECT_TRUE(printed.contains("🔗 URL:"));
}

struct AsyncCase {
    const char* name;
    QList<Reply> userReplies;
    QList<Reply> tokenReplies;
    bool typed;
    QString expected; // the error text's start, or "ok"
    int tokenRequests;
};

void PrintTo(const AsyncCase& c, std::ostream* os) {
    *os << c.name;
}

class AsyncRequestTest : public NetworkerTest, public ::testing::WithParamInterface<AsyncCase> {};

TEST_P(AsyncRequestTest, OutcomeByAnswer) {
    const AsyncCase& c = GetParam();
    server.script("/v2/user/", c.userReplies);
    server.script("/v2/auth/token/", c.tokenReplies);
    UserSessionManager::shared();
    Networker client;

    QString error;
    bool ok = false;
    bool mainThread = false;
    if (c.typed) {
        auto result = await(
            client.getAsync<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt)
                .then(QtFuture::Launch::Sync, [&](Result<CurrentUserModel> r) {
                    mainThread = onMainThread();
                    return r;
                }));
        ok = result.isSuccess();
        error = ok ? QString() : result.error().text;
    } else {
        auto result = await(client.getAsync(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt)
                                .then(QtFuture::Launch::Sync, [&](Result<QByteArray> r) {
                                    mainThread = onMainThread();
                                    return r;
                                }));
        ok = result.isSuccess();
        error = ok ? QString() : result.error().text;
    }
    EXPECT_TRUE(mainThread);
    if (c.expected == "ok") {
        EXPECT_TRUE(ok) << error.toStdString();
    } else {
        EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
    }
    EXPECT_EQ(tokenRequests().size(), c.tokenRequests);
    if (c.tokenRequests == 1 && userRequests().size() == 2) {
        EXPECT_EQ(userRequests()[1].header("XAuthorization"), "Bearer FreshAccess0123456789");
    }
}

const QByteArray fresh = QByteArray(
    R"({"access_token":"FreshAccess0123456789","expires_in":60,"token_type":"Bearer","scope":"s","refresh_token":"FreshRefresh0123456789"})");

INSTANTIATE_TEST_SUITE_P(
    Answers, AsyncRequestTest,
    ::testing::Values(
        AsyncCase{"typed204", {Reply{204, ""}}, {}, true, "Failed network request with response ", 0},
        AsyncCase{"raw204", {Reply{204, ""}}, {}, false, "Unsuccessful network request with response ", 0},
        AsyncCase{"rawEmpty200", {Reply{200, ""}}, {}, false, "ok", 0},
        AsyncCase{"typedEmpty200", {Reply{200, ""}}, {}, true, "👹 error decoding: CurrentUserModel", 0},
        AsyncCase{
            "typedRefreshed", {Reply{401, "x"}, Reply{200, userBody}}, {Reply{200, fresh}}, true, "ok", 1},
        AsyncCase{"rawRefreshedThen401",
                  {Reply{401, "x"}, Reply{401, "x"}},
                  {Reply{200, fresh}},
                  false,
                  "Unsuccessful network request with response ",
                  1},
        AsyncCase{"refreshRefused",
                  {Reply{401, "x"}},
                  {Reply{401, "{}"}},
                  true,
                  "Unsuccessful network request with response ",
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each text the client writes to the debug window and the log, word for word (its misspellings too), with
// the method it names.
struct LoggedTextCase {
    const char* name;
    enum Form { get, getData, asyncTyped, asyncRaw } form;
    QList<Reply> userReplies;
    QString text;
    QString method;
    bool textIsAPrefix = false; // the rest is the JSON library's own message
};

void PrintTo(const LoggedTextCase& c, std::ostream* os) {
    *os << c.name;
}

class LoggedTextTest : public NetworkerTest, public ::testing::WithParamInterface<LoggedTextCase> {};

TEST_P(LoggedTextTest, TheClientLogsItsTextWordForWord) {
    const LoggedTextCase& c = GetParam();
    server.script("/v2/user/", c.userReplies);
    server.script("/v2/auth/token/", {Reply{200, fresh}});
    auto& session = UserSessionManager::shared();
    const qsizetype before = session.debugMainText().size();
    Networker client;
    bool done = false;
    switch (c.form) {
    case LoggedTextCase::get:
        client.get<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                                     [&](Result<CurrentUserModel>) { done = true; });
        break;
    case LoggedTextCase::getData:
        client.getData(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                       [&](Result<QByteArray>) { done = true; });
        break;
    case LoggedTextCase::asyncTyped:
        await(
            client.getAsync<CurrentUserModel>(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt));
        done = true;
        break;
    case LoggedTextCase::asyncRaw:
        await(client.getAsync(userUrl(), HttpMethod::get, defaultApiHeaders(), std::nullopt));
        done = true;
        break;
    }
    ASSERT_TRUE(waitFor([&] { return done; }));
    // One whole entry of the debug window: "[time] <flag> <text> in method: <method>".
    const QRegularExpression entry(
        QStringLiteral("\\] ") + QRegularExpression::escape(DeviceService::debugMarker() + c.text) +
        (c.textIsAPrefix ? QStringLiteral("[^\\n]*") : QString()) +
        QRegularExpression::escape(QStringLiteral(" in method: ") + c.method) + QStringLiteral("\\n\\n"));
    EXPECT_TRUE(waitFor([&] { return entry.match(session.debugMainText().mid(before)).hasMatch(); }))
        << session.debugMainText().mid(before).toStdString();
}

const QString getMethod = QStringLiteral("get(type:url:httpMethod:headers:body:completion:)");
const QString getDataMethod = QStringLiteral("getData(url:httpMethod:headers:body:completion:)");

INSTANTIATE_TEST_SUITE_P(
    Texts, LoggedTextTest,
    ::testing::Values(LoggedTextCase{"getRefreshes",
                                     LoggedTextCase::get,
                                     {Reply{401, userBody}, Reply{200, userBody}},
                                     QStringLiteral("👹 token expired, refreshing... 401"),
                                     getMethod},
                      LoggedTextCase{"getDataRefreshes",
                                     LoggedTextCase::getData,
                                     {Reply{401, "x"}, Reply{200, "y"}},
                                     QStringLiteral("👹 toke expired, refreshing... 401"),
                                     getDataMethod},
                      LoggedTextCase{"asyncTypedRefreshes",
                                     LoggedTextCase::asyncTyped,
                                     {Reply{401, "x"}, Reply{200, userBody}},
                                     QStringLiteral("👹 token expired, refreshing... 401"),
                                     QStringLiteral("getAsync(type:url:httpMethod:headers:body:)")},
                      LoggedTextCase{"asyncRawRefreshes",
                                     LoggedTextCase::asyncRaw,
                                     {Reply{401, "x"}, Reply{200, "y"}},
                                     QStringLiteral("👹 token expired, refreshing... 401"),
                                     QStringLiteral("getAsync(url:httpMethod:headers:body:)")},
                      LoggedTextCase{"getEmpty",
                                     LoggedTextCase::get,
                                     {Reply{200, ""}},
                                     QStringLiteral("👹 error response: CurrentUserModel"),
                                     getMethod},
                      LoggedTextCase{"getDataEmpty",
                                     LoggedTextCase::getData,
                                     {Reply{200, ""}},
                                     QStringLiteral("👹 error data"),
                                     getDataMethod},
                      LoggedTextCase{"getUndecodable",
                                     LoggedTextCase::get,
                                     {Reply{200, "not json"}},
                                     QStringLiteral("👹 error decoding: CurrentUserModel"),
                                     getMethod},
                      LoggedTextCase{"decoderMessage",
                                     LoggedTextCase::get,
                                     {Reply{200, "not json"}},
                                     QStringLiteral("🤥 "),
                                     QStringLiteral("decode(_:from:)"),
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
