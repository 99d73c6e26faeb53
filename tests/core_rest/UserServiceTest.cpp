#include "app/account/UserService.h"
#include "app/core/AmplitudeAgent.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QFuture>

using namespace velmora;
using namespace velmora::test;

namespace {

// Answers every request with one scripted body, decoded the way the real client decodes it.
class FakeNetworker : public NetworkerProtocol {
public:
    std::optional<QByteArray> body; // nothing: the request fails
    QList<QUrl> urls;

    void getData(const QUrl& url, HttpMethod, const HeaderSet&, const std::optional<QByteArray>&,
                 std::function<void(Result<QByteArray>)> completion) override {
        urls << url;
        completion(body ? Result<QByteArray>::success(*body) : Result<QByteArray>::failure(failure()));
    }
    QFuture<Result<QByteArray>> getAsync(const QUrl& url, HttpMethod, const HeaderSet&,
                                         const std::optional<QByteArray>&) override {
        urls << url;
        return QtFuture::makeReadyFuture(body ? Result<QByteArray>::success(*body)
                                              : Result<QByteArray>::failure(failure()));
    }

protected:
    void getRecord(const RecordDecoder& decoder, const QUrl& url, HttpMethod, const HeaderSet&,
                   const std::optional<QByteArray>&,
                   std::function<void(Result<std::any>)> completion) override {
        urls << url;
        completion(decode(decoder));
    }
    QFuture<Result<std::any>> getRecordAsync(const RecordDecoder& decoder, const QUrl& url, HttpMethod,
                                             const HeaderSet&, const std::optional<QByteArray>&) override {
        urls << url;
        return QtFuture::makeReadyFuture(decode(decoder));
    }

private:
    static CustomError failure() { return CustomError::custom("👹 error response: CurrentUserModel"); }
    Result<std::any> decode(const RecordDecoder& decoder) const {
        if (!body)
            return Result<std::any>::failure(failure());
        auto record = decoder.decode(*body);
        return record
                   ? Result<std::any>::success(*record)
                   : Result<std::any>::failure(CustomError::custom("👹 error decoding: " + decoder.typeName));
    }
};

class UserServiceTest : public RestFixture {};

TEST_F(UserServiceTest, FetchReplacesTheUserAndAFailureKeepsIt) {
    auto fake = std::make_shared<FakeNetworker>();
    UserService service(fake);
    auto& session = UserSessionManager::shared();

    fake->body = R"({"id": 11, "profile": {"username": "ann", "avatar": null}})";
    std::optional<Result<CurrentUserModel>> outcome;
    service.fetchUser([&](Result<CurrentUserModel> r) { outcome = r; });
    ASSERT_TRUE(outcome && *outcome);
    ASSERT_TRUE(session.currentUser());
    EXPECT_EQ(session.currentUser()->id, 11);
    EXPECT_FALSE(session.currentUser()->profile->avatar);
    EXPECT_EQ(fake->urls.last().path(), "/v2/user/");
    EXPECT_NE(session.debugMainText().indexOf("🆔 Amplitude User ID: 11"), -1);

    fake->body.reset();
    outcome.reset();
    service.fetchUser([&](Result<CurrentUserModel> r) { outcome = r; });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(session.currentUser()->id, 11);

    // A user record that lacks a required key does not decode as a whole.
    fake->body = R"({"id": 12, "profile": {"avatar": null}})";
    outcome.reset();
    service.fetchUser([&](Result<CurrentUserModel> r) { outcome = r; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error().text, "👹 error decoding: CurrentUserModel");
    EXPECT_EQ(session.currentUser()->id, 11);
}

TEST_F(UserServiceTest, AppVersionIsTheMacVersion) {
    auto fake = std::make_shared<FakeNetworker>();
    UserService service(fake);
    fake->body = R"({"ios_version": "3.1", "android_version": "2.0", "macos_version": "1.4"})";
    auto version = service.fetchAppVersion();
    ASSERT_TRUE(waitFor([&] { return version.isFinished(); }));
    ASSERT_TRUE(version.result());
    EXPECT_EQ(version.result().value(), "1.4");
    EXPECT_EQ(fake->urls.last().path(), "/v2/core/mobile_app_config/");
}

} // namespace
