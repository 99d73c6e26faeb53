/*
 * Tests the products service without a network, through a fake client that records each request
 * and answers on the spot. A case sets the fake's failure or body, calls the service and checks
 * the result, the recorded URL and headers, and the lines that reached a capturing logger.
 * Callback forms have finished when the call returns, while the future forms are waited for. The
 * logging service is shared by the process, so it is flushed before its lines are read.
 */
#include "app/catalogue/service/ProductsService.h"
#include "app/core/logging/BaseLogger.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "platform/foundation/AppConfig.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QPromise>
#include <gtest/gtest.h>
#include <mutex>

using namespace velmora;
using test::waitFor;

namespace {

// Answers every request at once with a fixed body or a fixed failure, and keeps what was asked.
class FakeNetworker : public NetworkerProtocol {
public:
    // When set, the failure takes precedence and the body is not used.
    std::optional<QString> failure;
    QByteArray body;
    // Each request adds one entry here and one to the headers, so the last entries of both lists
    // belong to the same request.
    QList<QUrl> urls;
    QList<HeaderSet> headers;

    void getData(const QUrl& url, HttpMethod, const HeaderSet& h, const std::optional<QByteArray>&,
                 std::function<void(Result<QByteArray>)> completion) override {
        // The completion runs before this call returns, so a test can read its captured result
        // straight away.
        completion(rawResult(url, h));
    }
    QFuture<Result<QByteArray>> getAsync(const QUrl& url, HttpMethod, const HeaderSet& h,
                                         const std::optional<QByteArray>&) override {
        return QtFuture::makeReadyFuture(rawResult(url, h));
    }

protected:
    void getRecord(const RecordDecoder& decoder, const QUrl& url, HttpMethod, const HeaderSet& h,
                   const std::optional<QByteArray>&,
                   std::function<void(Result<std::any>)> completion) override {
        completion(recordResult(decoder, url, h));
    }
    QFuture<Result<std::any>> getRecordAsync(const RecordDecoder& decoder, const QUrl& url, HttpMethod,
                                             const HeaderSet& h, const std::optional<QByteArray>&) override {
        return QtFuture::makeReadyFuture(recordResult(decoder, url, h));
    }

private:
    Result<QByteArray> rawResult(const QUrl& url, const HeaderSet& h) {
        urls << url;
        headers << h;
        return failure ? Result<QByteArray>::failure(CustomError::custom(*failure))
                       : Result<QByteArray>::success(body);
    }
    // Typed requests go through the raw answer too, so they are recorded once and fail with the
    // same error. A body the decoder rejects becomes an error text that names the expected type.
    Result<std::any> recordResult(const RecordDecoder& decoder, const QUrl& url, const HeaderSet& h) {
        auto raw = rawResult(url, h);
        if (!raw)
            return Result<std::any>::failure(raw.error());
        auto decoded = decoder.decode(raw.value());
        return decoded
                   ? Result<std::any>::success(*decoded)
                   : Result<std::any>::failure(CustomError::custom("👹 error decoding: " + decoder.typeName));
    }
};

// Keeps the lines the logging service hands to its loggers.
class CapturingLogger : public BaseLogger {
public:
    // Without asynchronous handling in the logger itself, flushing the service is enough to have
    // the lines in place.
    CapturingLogger() { setAsynchronous(false); }
    void write(LogStatus, FileReportType, const QString& line) override {
        // A line may be written from a thread other than the one that reads the list in the test,
        // so both sides take the lock.
        std::lock_guard lock(mutex);
        lines << line;
    }
    // Gives a copy and leaves the captured lines where they are, so a second call returns them
    // again.
    QStringList taken() {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    QStringList lines;
};

class ProductsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The standard headers carry the session's token, and the session lives in the secret store.
        ASSERT_TRUE(test::KeyringFixture::start());
        // Nothing connects to this address: the fake answers in its place, and the base shows up
        // only in the recorded URLs.
        platform::AppConfig::shared().setValue(platform::config::apiBaseProduction, "http://127.0.0.1:9/v2/");
        // The logger is new for each case, so its counts start at zero although the service it
        // joins is shared.
        DefaultLoggerService::shared().insert(logger);
    }
    // Must stay above the service, which is built from it: members are initialised in the order of
    // their declaration.
    std::shared_ptr<FakeNetworker> networker = std::make_shared<FakeNetworker>();
    ProductsService service{networker};
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
};

} // namespace

TEST_F(ProductsServiceTest, FailuresKeepTheClientsTextAndAreLoggedOnce) {
    networker->failure = "The request timed out.";
    std::optional<Result<bool>> check;
    service.checkIfProductStoreOutdated([&](Result<bool> r) { check = r; });
    ASSERT_TRUE(check);
    EXPECT_EQ(check->error().text, "The request timed out.");
    EXPECT_EQ(networker->urls.last().toString(), "http://127.0.0.1:9/v2/user/is_out_of_date_fetched/");
    EXPECT_EQ(networker->headers.last().value("Velmora-DeviceCamera").toString(), "true");

    // Without a completion the failure is still logged.
    service.fetchProducts(50, 50, std::nullopt, QString("tryon_start_asc"), {});
    EXPECT_EQ(networker->urls.last().toString(),
              "http://127.0.0.1:9/v2/products/store?skip=50&limit=50&sorting_by=tryon_start_asc");
    // Lines may still be on their way through the service, and reading them before the flush could
    // miss some.
    DefaultLoggerService::shared().flush();
    const QStringList lines = logger->taken();
    // The lines are picked out by the signature they name. One match for each method shows that a
    // failure is logged once, whether or not the caller passed a completion.
    ASSERT_EQ(lines.filter("checkIfProductStoreOutdated(completion:)").size(), 1);
    const QStringList fetch = lines.filter("fetchProducts(skip:limit:filterBy:sortBy:completion:)");
    ASSERT_EQ(fetch.size(), 1);
    EXPECT_TRUE(fetch[0].contains("The request timed out.")) << fetch[0].toStdString();

    // The asynchronous forms hand the client's error on unchanged.
    auto closet = service.fetchClosetProducts(0, 0);
    ASSERT_TRUE(waitFor([&] { return closet.isFinished(); }));
    EXPECT_EQ(closet.result().error().text, "The request timed out.");
    // An offset and limit of zero leave the URL without a query.
    EXPECT_EQ(networker->urls.last().toString(), "http://127.0.0.1:9/v2/products/closet/");
}

TEST_F(ProductsServiceTest, AnswersAreDecodedOrVotesAcceptedWhateverTheBody) {
    networker->body = R"({"is_out_of_date": true})";
    std::optional<Result<bool>> check;
    service.checkIfProductStoreOutdated([&](Result<bool> r) { check = r; });
    ASSERT_TRUE(check && check->isSuccess());
    EXPECT_TRUE(check->value());

    // The body is valid JSON, but a count alone does not make a page of products, so the answer
    // fails in decoding and not in transport.
    networker->body = R"({"count": 3})";
    std::optional<Result<StoreProductsResponseModel>> page;
    service.fetchNftProducts(0, 50, 7, [&](Result<StoreProductsResponseModel> r) { page = r; });
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->error().text.startsWith("👹 error decoding: ")) << page->error().text.toStdString();
    EXPECT_EQ(networker->urls.last().query(), "limit=50&group=7");

    // A vote succeeds on any answer that is not a failure. The body is not decoded, so even text
    // that is not JSON gives true.
    networker->body = "not even json";
    auto like = service.likeProduct(42);
    ASSERT_TRUE(waitFor([&] { return like.isFinished(); }));
    ASSERT_TRUE(like.result().isSuccess());
    EXPECT_TRUE(like.result().value());
    EXPECT_EQ(networker->urls.last().path(), "/v2/products/42/like");
    auto dislike = service.dislikeProduct(42);
    ASSERT_TRUE(waitFor([&] { return dislike.isFinished(); }));
    EXPECT_EQ(networker->urls.last().path(), "/v2/products/42/dislike");
}
