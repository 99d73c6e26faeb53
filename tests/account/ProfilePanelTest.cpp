#include "app/account/LoginService.h"
#include "app/account/ProfileVM.h"
#include "app/core/rest/Locker.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/standin/SignInSteps.h"

#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

using namespace velmora;
using namespace velmora::test;

namespace {

class ProfilePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        useStandin(standin);
        // The observer is registered without a name and sorts the notifications itself, so the
        // three kinds land in one list and their order relative to each other can be checked.
        recorder = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const platform::Notification& n) {
                if (n.name == "tabSwitchPublisher" || n.name == "walletAddressUpdate" ||
                    n.name == "loginUpdate")
                    posted << n.name;
            });
        host.show();
    }
    // The notification centre is shared and outlives the fixture, while the observer holds a
    // pointer to it; it has to be removed before the fixture goes.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(recorder); }

    // A Google user signed in the whole way through the provider, with the user fetched.
    void signIn() {
        auto& session = UserSessionManager::shared();
        // The tokens have to be in the session before the fetch below, which goes out with them.
        session.setTokens(
            TokenConvertModel{signInWithGoogle(standin), 3600, "Bearer", "read write", "refresh-0"});
        Locker::shared().set("loginTypeKey", "GOOGLE");
        Locker::shared().set("fullNameGoogle", "Robin Tester");
        bool done = false;
        // The callback drops the result and only tells that an answer came. Whether the fetch
        // worked is shown by the session having a user afterwards.
        host.userService.fetchUser([&](Result<CurrentUserModel>) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_TRUE(session.currentUser());
    }

    ProfileView* openProfile() {
        auto* vm = new ProfileVM(std::make_shared<LoginService>(std::make_shared<Networker>()),
                                 std::make_shared<UserService>(std::make_shared<Networker>()));
        auto* view = new ProfileView(vm, &host, false);
        host.place(view);
        // The QML items may not exist yet when the view is placed, and a lookup before then gives
        // null. EXPECT is used because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(waitFor([&] { return quickItem(view->quickView(), "walletRow") != nullptr; }));
        return view;
    }

    static QString text(ProfileView* view, const char* name) {
        QQuickItem* item = quickItem(view->quickView(), name);
        // Items without a text property are read through their name property instead. A missing
        // item gives a null string, so a comparison with real text fails rather than crashes.
        return item ? item->property(item->property("text").isValid() ? "text" : "name").toString()
                    : QString();
    }

    qsizetype apiRequests() const {
        qsizetype n = 0;
        for (const QJsonValue& r : standin.requests())
            n += r.toObject().value("path").toString().startsWith("/v2/");
        return n;
    }

    StandinFixture standin;
    PanelHost host;
    platform::NotificationCenter::Token recorder = 0;
    QStringList posted;
};

TEST_F(ProfilePanelTest, ShowsTheUserTheVersionsAndTheWalletRow) {
    signIn();
    // A copy, so replacing the session's user further down doesn't change the values expected
    // here.
    const CurrentUserModel user = *UserSessionManager::shared().currentUser();
    ProfileView* view = openProfile();
    EXPECT_EQ(text(view, "profileName"), user.profile->username);
    EXPECT_EQ(text(view, "profileEmail"), "robin.tester@velmora.invalid");
    EXPECT_EQ(text(view, "walletRow"), "CONNECT METAMASK WALLET");
    EXPECT_EQ(text(view, "versionLine"), QString("UI version 1.0.0 (1). User ID %1").arg(user.id));
    EXPECT_FALSE(quickItem(view->quickView(), "unlinkButton")->isVisible());
    // The avatar from the user's profile arrives and is shown.
    EXPECT_TRUE(waitFor([&] { return !view->avatarSource().isEmpty(); }));
    // The condition is never true, so this simply lets the time run out and gives the window a
    // chance to draw before the picture is taken.
    waitFor([] { return false; }, 200);
    saveScreenshot(&host, QStringLiteral("profile-panel"));

    // The name and e-mail are those of the moment the panel opened.
    CurrentUserModel changed = user;
    changed.email = "someone.else@velmora.invalid";
    UserSessionManager::shared().setCurrentUser(changed);
    EXPECT_EQ(text(view, "profileEmail"), "robin.tester@velmora.invalid");
}

TEST_F(ProfilePanelTest, WithoutAUserTheKeychainAndGuestValuesShow) {
    ASSERT_FALSE(UserSessionManager::shared().currentUser());
    // The login type picks which provider's keychain items are shown, so it is set along with the
    // Google name and e-mail.
    Locker::shared().set("loginTypeKey", "GOOGLE");
    Locker::shared().set("fullNameGoogle", "Keychain Name");
    Locker::shared().set("emailGoogle", "keychain@velmora.invalid");
    ProfileView* view = openProfile();
    EXPECT_EQ(text(view, "profileName"), "Keychain Name");
    EXPECT_EQ(text(view, "profileEmail"), "keychain@velmora.invalid");
    EXPECT_EQ(text(view, "versionLine"), "UI version 1.0.0 (1). User ID 0");
    EXPECT_EQ(text(view, "walletRow"), "CONNECT METAMASK WALLET");
}

TEST_F(ProfilePanelTest, LinkingAndUnlinkingAWalletReachUserEdit) {
    signIn();
    ProfileView* view = openProfile();
    const QString address = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";

    // Cancelling the confirmation asks for nothing.
    ASSERT_TRUE(clickItem(view->quickView(), "walletRow"));
    EXPECT_EQ(answerAlert("profileAlert", "Cancel").value_or(""), "Connect metamask?");
    // The host counts how often it is asked for an address; a cancelled confirmation must not get
    // that far.
    EXPECT_EQ(host.prompts, 0);

    host.nextAddress = address;
    ASSERT_TRUE(clickItem(view->quickView(), "walletRow"));
    ASSERT_TRUE(answerAlert("profileAlert", "Connect"));
    ASSERT_TRUE(waitFor([&] { return view->metamaskIsConnected(); }));
    EXPECT_EQ(text(view, "walletRow"), "CONNECTED WITH: " + address);
    // The list is read without a wait: both notifications have to be out, in this order, by the
    // time the view says it is connected.
    EXPECT_EQ(posted, QStringList({"tabSwitchPublisher", "walletAddressUpdate"}));
    QJsonArray edits = standin.requestsTo("/v2/user/edit/");
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0].toObject().value("method").toString(), "PUT");
    // The body is compared as text, so it must hold this one key and keep the address in its mixed
    // case.
    EXPECT_EQ(edits[0].toObject().value("body").toString(), R"({"wallet_address":")" + address + R"("})");
    EXPECT_EQ(header(edits[0], "XAuthorization"), "Bearer " + UserSessionManager::shared().accessToken());
    EXPECT_EQ(UserSessionManager::shared().currentUser()->wallet_address.value_or(""), address);
    waitFor([] { return false; }, 200);
    saveScreenshot(&host, QStringLiteral("profile-panel-wallet-linked"));
    // The analytics event is sent in its own time, so it is waited for and not expected at once.
    EXPECT_TRUE(
        waitFor([&] { return analyticsEventTypes(standin).contains("desktop_MetamaskWalletConnected"); }));

    // Linked, the row copies the address.
    ASSERT_TRUE(clickItem(view->quickView(), "walletRow"));
    EXPECT_EQ(answerAlert("profileAlert", "Copy").value_or(""), "Copy address to clipboard?");
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == address; }));

    // Emptied so that the two notifications of the unlink are checked apart from those of the
    // link.
    posted.clear();
    ASSERT_TRUE(clickItem(view->quickView(), "unlinkButton"));
    EXPECT_EQ(answerAlert("profileAlert", "Disconnect").value_or(""), "Disconnect metamask?");
    ASSERT_TRUE(waitFor([&] { return !view->metamaskIsConnected(); }));
    EXPECT_EQ(text(view, "walletRow"), "CONNECT METAMASK WALLET");
    EXPECT_EQ(posted, QStringList({"tabSwitchPublisher", "walletAddressUpdate"}));
    // The array above is a snapshot of the log, so it has to be fetched again to see the second
    // edit.
    edits = standin.requestsTo("/v2/user/edit/");
    ASSERT_EQ(edits.size(), 2);
    // Unlinking sends the key with an explicit null, not an empty string and not a body without
    // the key.
    EXPECT_EQ(edits[1].toObject().value("body").toString(), R"({"wallet_address":null})");
    EXPECT_FALSE(UserSessionManager::shared().currentUser()->wallet_address);
    EXPECT_EQ(analyticsEventTypes(standin).count("desktop_MetamaskWalletConnected"), 1)
        << "an unlink sends none";
}

TEST_F(ProfilePanelTest, AFailedLinkShowsTheAlertAndChangesNothing) {
    signIn();
    ProfileView* view = openProfile();
    // The failure is armed before the click, as it applies to the next request to this path.
    standin.failNext("/v2/user/edit/", 500);
    host.nextAddress = "0x0000000000000000000000000000000000000001";
    // The failure alert is modal: it is answered from inside its own loop.
    QString seen;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The object name tells the failure alert from the confirmation, which is called
        // profileAlert and is answered below. The texts are copied before the click, since the box
        // may be gone after it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->objectName() == "alert") {
                seen = box->text() + "\n" + box->informativeText();
                box->buttons().first()->click();
            }
    });
    answer.start(50);
    ASSERT_TRUE(clickItem(view->quickView(), "walletRow"));
    ASSERT_TRUE(answerAlert("profileAlert", "Connect"));
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "Invalid wallet address\nCheck your address abd try again");
    EXPECT_FALSE(view->metamaskIsConnected());
    EXPECT_FALSE(UserSessionManager::shared().currentUser()->wallet_address);
    EXPECT_TRUE(posted.isEmpty());
}

// Both account buttons end the session here without a request, and the guest pair is in place at once.
TEST_F(ProfilePanelTest, SignOutAndDeleteAccountReturnToTheGuestSession) {
    struct Row {
        const char* row;
        const char* button;
    };
    for (const Row& row : {Row{"signOutRow", "Sign out"}, Row{"deleteAccountRow", "Delete"}}) {
        SCOPED_TRACE(row.row);
        // The row before has ended its session, so each row signs in anew.
        signIn();
        posted.clear();
        // Becomes null when the view is deleted, which is how the test sees the panel leave.
        QPointer<ProfileView> view = openProfile();
        auto& session = UserSessionManager::shared();

        ASSERT_TRUE(clickItem(view->quickView(), row.row));
        ASSERT_TRUE(answerAlert("profileAlert", "Cancel"));
        EXPECT_TRUE(session.realUser());
        EXPECT_TRUE(view);

        // Counted after the sign-in and the opening of the panel, so only requests caused by the
        // button could raise it.
        const qsizetype before = apiRequests();
        ASSERT_TRUE(clickItem(view->quickView(), row.row));
        ASSERT_TRUE(answerAlert("profileAlert", row.button));
        EXPECT_TRUE(waitFor([&] { return !view; })) << "the panel leaves at once";
        EXPECT_FALSE(session.realUser());
        EXPECT_FALSE(session.currentUser());
        EXPECT_EQ(session.accessToken(), standin.guestAccessToken());
        // The login type is set to the word "none" and not removed.
        EXPECT_EQ(Locker::shared().get("loginTypeKey").value_or(""), "none");
        EXPECT_TRUE(waitFor([&] { return posted.size() == 2; }));
        EXPECT_EQ(posted, QStringList({"tabSwitchPublisher", "loginUpdate"}));
        EXPECT_EQ(apiRequests(), before) << "no request to the API";

        // The next request goes out as the guest.
        bool done = false;
        host.userService.fetchUser([&](Result<CurrentUserModel>) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(header(standin.requestsTo("/v2/user/").last(), "XAuthorization"),
                  "Bearer " + standin.guestAccessToken());
        // A fetch answered for the guest must not turn the session into a real user's.
        EXPECT_FALSE(session.realUser());
    }
}

} // namespace
