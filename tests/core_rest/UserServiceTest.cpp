/*
 * Tests fetching the user and the app version, the user record's JSON form, and the loading of
 * avatars. The service cases replace the network with a fake that hands one scripted body through
 * the real record decoder, then look at the shared session to see which user it holds. The avatar
 * case skips the service: it sets users on the session directly and lets the session fetch real
 * PNG files from the loopback server, changing the user while a picture is still on its way.
 */
#include "app/account/UserService.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include "platform/foundation/NotificationCenter.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

// Answers every request with one scripted body, decoded the way the real client decodes it.
class FakeNetworker : public NetworkerProtocol {
public:
    std::optional<QByteArray> body; // nothing: the request fails
    // Every request adds its address, whichever of the four methods it came through, so last() is
    // the newest one.
    QList<QUrl> urls;

    // The completion runs before this method returns, so a caller can check the outcome on its
    // next line without waiting.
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
    // The record travels as std::any because this one method serves every record type; the decoder
    // passed in decides what is inside.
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
    // Keeps two failures apart: with no body the request itself failed, while a body the decoder
    // refuses gives an error that ends in the decoder's type name. The cases below tell them apart
    // by that text.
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
    // Two levels to check: an empty optional means the completion never ran, and a filled one
    // still holds either a user or an error.
    std::optional<Result<CurrentUserModel>> outcome;
    service.fetchUser([&](Result<CurrentUserModel> r) { outcome = r; });
    ASSERT_TRUE(outcome && *outcome);
    ASSERT_TRUE(session.currentUser());
    EXPECT_EQ(session.currentUser()->id, 11);
    EXPECT_FALSE(session.currentUser()->profile->avatar);
    EXPECT_EQ(fake->urls.last().path(), "/v2/user/");
    EXPECT_NE(session.debugMainText().indexOf("🆔 Amplitude User ID: 11"), -1);

    fake->body.reset();
    // Cleared before each fetch, or the earlier success would pass for an answer to the new one.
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
    // The text shows that decoding refused the record, not that the request failed. The missing
    // key is username, and user 11 stays although the body named 12.
    EXPECT_EQ(outcome->error().text, "👹 error decoding: CurrentUserModel");
    EXPECT_EQ(session.currentUser()->id, 11);
}

namespace {
// The size is 2^53 + 1, the first whole number a double cannot hold, so a detour through floating
// point would turn it into 9007199254740992 and be noticed. The address fills both places marked
// %2 with a single arg call, after the id has taken %1.
QByteArray userWithAvatar(qint64 id, const QString& avatarUrl) {
    return QStringLiteral(R"({"id": %1, "email": "ann@velmora.test", "profile": {"username": "ann", "avatar":
        {"id": 5, "uid": "u-5", "name": "a", "ext": "png", "content_type": "image/png", "url": "%2",
         "src_url": "%2", "size": 9007199254740993}}, "is_screen_user": false})")
        .arg(id)
        .arg(avatarUrl)
        .toUtf8();
}

// PNG loses no colour, so a pixel read back from the loaded avatar can be compared exactly with
// the colour filled in here.
QByteArray pngOf(QColor colour) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// The record's avatar survives encoding and decoding whole, and a missing avatar stays missing.
TEST(CurrentUserRecord, AvatarEncodesAndDecodesWhole) {
    const auto user = decodeCurrentUserModel(userWithAvatar(7, "http://127.0.0.1:9/a.png"));
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->profile && user->profile->avatar);
    EXPECT_EQ(user->profile->avatar->size, 9007199254740993);
    EXPECT_EQ(user->avatarUrl(), "http://127.0.0.1:9/a.png");
    // Goes through text, not just the JSON object, so that writing and parsing are both covered.
    const auto again = decodeCurrentUserModel(QByteArray::fromStdString(user->toJson().dump()));
    ASSERT_TRUE(again && again->profile && again->profile->avatar);
    EXPECT_EQ(again->toJson(), user->toJson());
    EXPECT_EQ(again->profile->avatar->uid, "u-5");
    EXPECT_EQ(again->profile->avatar->content_type, "image/png");

    // Works on a copy, as the avatar is taken out while the profile around it must still decode.
    auto without = *user;
    without.profile->avatar.reset();
    const auto decoded = decodeCurrentUserModel(QByteArray::fromStdString(without.toJson().dump()));
    ASSERT_TRUE(decoded && decoded->profile);
    EXPECT_FALSE(decoded->profile->avatar);
    EXPECT_TRUE(decoded->avatarUrl().isEmpty());
    // An avatar missing one of its keys does not decode.
    QByteArray broken = userWithAvatar(7, "http://x/a.png");
    // The comma goes with the key, so what is left is still valid JSON and the missing uid is the
    // only ground for refusal.
    broken.replace(R"("uid": "u-5", )", "");
    EXPECT_FALSE(decodeCurrentUserModel(broken));
}

// An avatar is applied only while it belongs to the current user: one still on its way when the user
// signs out, or when another record replaces theirs, is dropped.
TEST_F(UserServiceTest, AnAvatarIsAppliedOnlyToTheUserItBelongsTo) {
    server.handle("/red.png", [](const auto&) { return LoopbackServer::Reply{200, pngOf(Qt::red)}; });
    server.handle("/blue.png", [](const auto&) { return LoopbackServer::Reply{200, pngOf(Qt::blue)}; });
    struct Row {
        const char* name;
        // Runs after the red picture has been asked for and before the test waits for its reply.
        std::function<void(UserSessionManager&)> meanwhile;
        QColor shown; // invalid: no avatar
    };
    const Row rows[] = {
        {"kept", [](UserSessionManager&) {}, QColor(Qt::red)},
        {"signed out", [](UserSessionManager& s) { s.logout(); }, QColor()},
        {"another record without avatar",
         [](UserSessionManager& s) {
             auto other =
                 decodeCurrentUserModel(R"({"id": 8, "profile": {"username": "bo", "avatar": null}})");
             s.setCurrentUser(other);
         },
         QColor()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& session = UserSessionManager::shared();
        session.logout();
        // A picture of somebody before, so that a wrongly applied one shows.
        session.setCurrentUser(decodeCurrentUserModel(userWithAvatar(6, server.origin() + "/blue.png")));
        auto* network = session.findChild<QNetworkAccessManager*>("avatarNetwork");
        ASSERT_TRUE(network);
        // Watches the network and not the session, because a dropped picture changes nothing in
        // the session that could be waited for. Finding the manager by name also means it must
        // exist once a user with an avatar is set.
        QSignalSpy finished(network, &QNetworkAccessManager::finished);
        ASSERT_TRUE(finished.wait(test::scaledTimeout(20000)));
        ASSERT_FALSE(session.userAvatar().isNull());
        // Clears the blue picture, so the avatar is known to be empty when user 7 is set and any
        // picture seen later came after that.
        session.logout();
        ASSERT_TRUE(session.userAvatar().isNull());

        int updates = 0;
        QObject context;
        platform::NotificationCenter::defaultCenter().addObserver("avatarUpdate", &context,
                                                                  [&](const auto&) { ++updates; });
        finished.clear();
        session.setCurrentUser(decodeCurrentUserModel(userWithAvatar(7, server.origin() + "/red.png")));
        row.meanwhile(session);
        // Counted after the change in between, since signing out or replacing the user may send
        // updates of its own. From here on, a kept avatar must add exactly one and a dropped one
        // none.
        const int updatesBefore = updates;
        ASSERT_TRUE(finished.wait(test::scaledTimeout(20000)));
        if (row.shown.isValid()) {
            ASSERT_FALSE(session.userAvatar().isNull());
            EXPECT_EQ(session.userAvatar().pixelColor(0, 0), row.shown);
            EXPECT_EQ(updates, updatesBefore + 1);
        } else {
            EXPECT_TRUE(session.userAvatar().isNull());
            EXPECT_EQ(updates, updatesBefore);
        }
    }
    UserSessionManager::shared().logout();
}

TEST_F(UserServiceTest, AppVersionIsTheMacVersion) {
    auto fake = std::make_shared<FakeNetworker>();
    UserService service(fake);
    // The three versions differ, so an answer taken from the wrong platform's key could not pass
    // as 1.4.
    fake->body = R"({"ios_version": "3.1", "android_version": "2.0", "macos_version": "1.4"})";
    auto version = service.fetchAppVersion();
    ASSERT_TRUE(waitFor([&] { return version.isFinished(); }));
    ASSERT_TRUE(version.result());
    EXPECT_EQ(version.result().value(), "1.4");
    EXPECT_EQ(fake->urls.last().path(), "/v2/core/mobile_app_config/");
}

} // namespace
