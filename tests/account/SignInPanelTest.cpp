/*
 * Drives the Google sign-in from the login panel: a click opens the provider's address, the answer
 * comes back to a listener on this machine, and the token request, the exchange and the user fetch
 * follow until the panel hides. A test browser takes the place of the real one, so each test
 * decides whether to follow, refuse or make up an answer. The panel's window has to be active
 * before the click, because the progress sheet appears only over an active window. Other tests
 * check the sheet itself, the terms links, the close button and that no secret reaches the logs.
 */
#include "app/account/LoginService.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/rest/Locker.h"
#include "platform/foundation/Folders.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/FakeOpener.h"

#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <cstdio>
#include <map>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class SignInPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        useStandin(standin);
        host.show();
        view = new LoginView(std::make_shared<LoginService>(std::make_shared<Networker>()));
        host.showLogin(view);
        // The panel's QML items have to exist before a test can click them.
        ASSERT_TRUE(waitFor([&] { return quickItem(view->quickView(), "googleButton") != nullptr; }));
    }

    StandinFixture standin;
    PanelHost host;
    // Becomes null if the view is deleted by someone else, so a test doesn't hold on to a view
    // that is gone.
    QPointer<LoginView> view;
    TestBrowser browser;
};

TEST_F(SignInPanelTest, GoogleSignInFromThePanelEndsWithTheUserSignedIn) {
    auto& session = UserSessionManager::shared();
    ASSERT_FALSE(session.realUser());
    saveScreenshot(&host, QStringLiteral("sign-in-panel"));

    // Without an active window the progress sheet would not be shown and the wait for it below
    // would run out.
    ASSERT_TRUE(activate(&host));

    ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    ASSERT_TRUE(waitFor(
        [&] { return view->progressViewController() && view->progressViewController()->isVisible(); }));
    saveScreenshot(&host, QStringLiteral("sign-in-progress-sheet"));

    // The code only goes to this machine, and only with the PKCE challenge.
    const QUrlQuery authorize(browser.opened);
    // The redirect address sits percent-encoded inside the query, so it is fully decoded before it
    // is read as an address of its own.
    EXPECT_EQ(QUrl(authorize.queryItemValue("redirect_uri", QUrl::FullyDecoded)).host(), "127.0.0.1");
    // S256 sends only a hash of the verifier with this request; the verifier itself is held back
    // until the token request.
    EXPECT_EQ(authorize.queryItemValue("code_challenge_method"), "S256");
    EXPECT_FALSE(authorize.queryItemValue("code_challenge").isEmpty());

    // The page is the listener's answer to the browser. The token request, the exchange and the
    // user fetch still lie ahead, which is why the panel is waited for next.
    EXPECT_EQ(browser.follow(), 200);
    // The panel hides once the user has been fetched, so from here the session and the keychain
    // can be read without further waits.
    ASSERT_TRUE(waitFor([&] { return !view->isVisible(); }));

    EXPECT_TRUE(session.realUser());
    EXPECT_NE(session.accessToken(), standin.guestAccessToken());
    ASSERT_TRUE(session.currentUser());
    EXPECT_EQ(session.currentUser()->email.value_or(""), "robin.tester@velmora.invalid");
    EXPECT_FALSE(view->progressViewController());
    EXPECT_EQ(host.closeCalls, 0)
        << "a sign-in closes the panel through the user fetch, not the close button";

    Locker& locker = Locker::shared();
    EXPECT_FALSE(locker.get("identityTokenGoogle").value_or("").isEmpty());
    EXPECT_EQ(locker.get("loginTypeKey").value_or(""), "GOOGLE");
    EXPECT_EQ(locker.get("fullNameGoogle").value_or(""), "Robin Tester");
    EXPECT_EQ(locker.get("emailGoogle").value_or(""), "robin.tester@velmora.invalid");

    // The exchange: credentials and token in the query in this order, the device marker, no bearer.
    const QJsonArray exchanges = standin.requestsTo("/v2/auth/convert-token");
    ASSERT_EQ(exchanges.size(), 1);
    // The query keeps its pairs in the order they were sent, so comparing the lists catches a key
    // too many or too few as well as a changed order.
    const QStringList keys = [&] {
        QStringList k;
        for (const auto& item : QUrlQuery(exchanges[0].toObject().value("query").toString()).queryItems())
            k << item.first;
        return k;
    }();
    EXPECT_EQ(keys, QStringList({"client_id", "client_secret", "grant_type", "backend", "token"}));
    EXPECT_EQ(exchanges[0].toObject().value("method").toString(), "POST");
    // This marker belongs to the Google exchange; the test of Apple's exchange in LoginServiceTest
    // expects it to be missing.
    EXPECT_EQ(header(exchanges[0], "Velmora-DeviceCamera"), "true");
    EXPECT_TRUE(header(exchanges[0], "XAuthorization").isEmpty());
    EXPECT_TRUE(exchanges[0].toObject().value("body").toString().isEmpty());
    EXPECT_EQ(standin.requestsTo("/v2/user/").size(), 1);
    EXPECT_TRUE(waitFor([&] { return analyticsEventTypes(standin).contains("desktop_GmailLoginSuccess"); }));
}

// Each way a sign-in can fail ends with the sheet gone, the panel open and usable, and the guest kept.
TEST_F(SignInPanelTest, RefusedOrFailedSignInLeavesAUsablePanel) {
    struct Row {
        const char* name;
        std::function<void()> prepare;
        bool refuse;
    };
    // The rows stop the sign-in at three successive stages: at the provider's consent, at the
    // request for its token, and at the exchange for the API's tokens.
    const std::vector<Row> rows = {
        {"the person says no", [] {}, true},
        {"the provider's token request fails", [&] { standin.failNext("/google/token", 400); }, false},
        {"the exchange fails", [&] { standin.failNext("/v2/auth/convert-token", 500); }, false},
    };
    auto& session = UserSessionManager::shared();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The failure has to be armed before the click that leads to the request.
        row.prepare();
        // An address left over from the last row could be taken for this one's.
        browser.opened.clear();
        ASSERT_TRUE(activate(&host));
        ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
        ASSERT_TRUE(browser.waitForOpened());
        ASSERT_TRUE(waitFor([&] { return view->progressViewController() != nullptr; }));
        row.refuse ? browser.refuse() : browser.follow();
        EXPECT_TRUE(waitFor([&] { return !view->progressViewController(); }));
        EXPECT_TRUE(view->isVisible());
        EXPECT_FALSE(session.realUser());
        EXPECT_EQ(session.accessToken(), standin.guestAccessToken());
    }
    // No failed attempt may get as far as fetching a user.
    EXPECT_EQ(standin.requestsTo("/v2/user/").size(), 0);
    // Not each failed row is reported: three rows fail, and two failure events are expected.
    EXPECT_TRUE(
        waitFor([&] { return analyticsEventTypes(standin).count("desktop_GmailLoginFailure") == 2; }));

    // Still usable: the next try signs in.
    browser.opened.clear();
    ASSERT_TRUE(activate(&host));
    ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    // An armed failure is spent by the request it hits, so this attempt passes the steps that
    // failed above.
    browser.follow();
    EXPECT_TRUE(waitFor([&] { return !view->isVisible(); }));
    EXPECT_TRUE(session.realUser());
}

// Qt takes a plain function as its message handler, which can't capture anything, so the messages
// are gathered in a list outside the test.
QStringList qtMessages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    qtMessages << message;
}

// Standard output, Qt's messages and the log files of a failed and a successful sign-in hold no token and
// no client secret.
TEST_F(SignInPanelTest, NoSecretOfASignInIsLoggedOrPrinted) {
    // Registered before the sign-ins, so that what they log reaches the files searched below.
    DefaultLoggerService::shared().registerLoggers();
    QTemporaryFile out;
    ASSERT_TRUE(out.open());
    // Text still buffered from earlier belongs to the old output and is written out before the
    // switch.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // The switch is made on the descriptor, so it catches whatever is written to standard output
    // by any route, not just through one library's stream. The duplicate taken above is what
    // brings the old output back.
    dup2(out.handle(), STDOUT_FILENO);
    QtMessageHandler previous = qInstallMessageHandler(keepMessage);

    QStringList googleTokens;
    // Only the next exchange fails, so the first pass of the loop fails and the second signs in.
    standin.failNext("/v2/auth/convert-token", 500);
    for (int attempt = 0; attempt < 2; ++attempt) {
        browser.opened.clear();
        ASSERT_TRUE(activate(&host));
        ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
        ASSERT_TRUE(browser.waitForOpened());
        browser.follow();
        // The sheet goes away on failure and success alike, so it marks the end of either attempt.
        ASSERT_TRUE(waitFor([&] { return !view->progressViewController(); }));
        // Read in each pass, because the second sign-in writes its token over the first one's. The
        // token is stored even when the exchange fails; an empty value would stop the test at the
        // length check below.
        googleTokens << Locker::shared().get("identityTokenGoogle").value_or("");
    }
    ASSERT_TRUE(waitFor([&] { return !view->isVisible(); }));

    qInstallMessageHandler(previous);
    // What is still buffered has to go to the temporary file before the old output is put back, or
    // it would be missing from the search.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The duplicated descriptor shares its position with the file, which now stands behind the
    // last text written; reading has to start from the front.
    out.seek(0);
    QString everything = qtMessages.join('\n') + '\n' + QString::fromUtf8(out.readAll());
    // The loggers write out what they hold, so the files are complete when they are read.
    DefaultLoggerService::shared().flush();
    QDirIterator files(platform::Folders::applicationSupport(), {"*.log"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            everything += QString::fromUtf8(file.readAll());
    }
    // Shows that the capture works. Without it, an empty capture would pass all the checks for
    // missing secrets.
    EXPECT_TRUE(everything.contains("registerTokenOnServer(token:loginType:)"))
        << "the failed exchange is logged";
    auto& session = UserSessionManager::shared();
    QStringList secrets = googleTokens;
    secrets << session.accessToken() << session.refreshToken() << standin.setting("google/clientSecret")
            << standin.setting("api/clientSecret.2");
    for (const QString& secret : secrets) {
        // An empty string is contained in any text and a very short one could turn up by chance,
        // so each secret must have at least 8 characters for the search to mean something.
        ASSERT_GE(secret.size(), 8);
        EXPECT_FALSE(everything.contains(secret)) << secret.toStdString();
    }
}

TEST_F(SignInPanelTest, CloseIsRefusedWhenSignInIsRequiredAndTheAppleButtonIsOutOfReach) {
    QQuickItem* apple = quickItem(view->quickView(), "appleButton");
    ASSERT_TRUE(apple);
    // The button exists in the panel but is disabled and fully transparent, so both are checked
    // along with what a click on its place does.
    EXPECT_FALSE(apple->isEnabled());
    EXPECT_EQ(apple->opacity(), 0.0);
    // A click where the Apple button lies starts nothing.
    const QPointF centre = apple->mapToScene(QPointF(apple->width() / 2, apple->height() / 2));
    // The click is aimed at a point in the view and not at the item, so whatever lies there gets
    // it.
    QTest::mouseClick(view->quickView(), Qt::LeftButton, {}, centre.toPoint());
    // Lets a reaction that was only queued happen before the checks that nothing did.
    QApplication::processEvents();
    EXPECT_FALSE(view->progressViewController());
    EXPECT_FALSE(QApplication::activeModalWidget());

    view->setCanClose(false);
    ASSERT_TRUE(clickItem(view->quickView(), "closeButton"));
    EXPECT_EQ(answerAlert("loginFirstAlert", "Ok").value_or(""), "You have to login first");
    // The alert explains the refusal, and the close request must not reach the host. After
    // setCanClose(true) the same button calls it exactly once.
    EXPECT_EQ(host.closeCalls, 0);
    EXPECT_TRUE(view->isVisible());

    view->setCanClose(true);
    ASSERT_TRUE(clickItem(view->quickView(), "closeButton"));
    EXPECT_EQ(host.closeCalls, 1);
}

// Only the answer that carries this sign-in's state reaches it; every other request at the listener,
// an error as much as a code, is refused with a page that says so and changes nothing.
TEST_F(SignInPanelTest, AnswersWithoutTheSignInsStateAreRefused) {
    ASSERT_TRUE(activate(&host));
    ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    ASSERT_TRUE(waitFor([&] { return view->progressViewController() != nullptr; }));
    struct Row {
        const char* name;
        QList<std::pair<QString, QString>> items;
    };
    // The wrong states are made from the real one. The real state with an x behind it would get
    // through a comparison that looked only at the beginning, and the one with "not-" in front
    // through one that looked only at the end.
    const std::vector<Row> rows = {
        {"an error without state", {{"error", "access_denied"}}},
        {"an error with another state", {{"error", "access_denied"}, {"state", "not-" + browser.state()}}},
        {"a code with another state", {{"code", "stolen"}, {"state", browser.state() + "x"}}},
        {"a code without state", {{"code", "stolen"}}},
    };
    // All rows go to the same running sign-in, so each refused answer must leave it running for
    // the next, and for the real answer after the loop.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto page = browser.answerWith(row.items);
        EXPECT_EQ(page.status, 400);
        EXPECT_TRUE(page.body.contains("Refused")) << page.body.constData();
        EXPECT_FALSE(page.body.contains("Signed in"));
        EXPECT_TRUE(platform::GoogleSignIn::sharedInstance().isSigningIn());
        EXPECT_TRUE(view->progressViewController());
    }
    // The made-up codes must not be sent on to the provider.
    EXPECT_EQ(standin.requestsTo("/google/token").size(), 0);
    // The person's own "no" carries the state: it ends the sign-in, and its page does not say "Signed in".
    const auto refused = browser.answerWith({{"error", "access_denied"}, {"state", browser.state()}});
    EXPECT_EQ(refused.status, 200);
    EXPECT_FALSE(refused.body.contains("Signed in"));
    EXPECT_TRUE(waitFor([&] { return !view->progressViewController(); }));
    EXPECT_FALSE(UserSessionManager::shared().realUser());
}

// Cancel on the sheet, or the panel closing under it, ends the sign-in: no sheet, no listener.
TEST_F(SignInPanelTest, CancelOrClosingThePanelEndsTheSignIn) {
    struct Row {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Row> rows = {
        {"Cancel",
         [&] {
             // Looked up when the row runs, because the sheet doesn't exist yet when the table is
             // built.
             auto* cancel = view->progressViewController()->findChild<QPushButton*>("cancelSignInButton");
             // A failed ASSERT in here leaves this lambda, not the test around it.
             ASSERT_TRUE(cancel);
             EXPECT_EQ(cancel->accessibleName(), "Cancel");
             QTest::mouseClick(cancel, Qt::LeftButton);
         }},
        {"the panel closes", [&] { host.closeLoginView(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the panel up again for each row, whatever the last one did to it.
        host.showLogin(view);
        browser.opened.clear();
        ASSERT_TRUE(activate(&host));
        ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
        ASSERT_TRUE(browser.waitForOpened());
        ASSERT_TRUE(waitFor([&] { return view->progressViewController() != nullptr; }));
        // Taken from the redirect address while the sign-in runs; afterwards the listener's port
        // reads 0 and couldn't be used to try a connection.
        const quint16 port =
            QUrl(QUrlQuery(browser.opened).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
        ASSERT_EQ(platform::GoogleSignIn::sharedInstance().listenerPort(), port);
        row.end();
        EXPECT_TRUE(waitFor([&] { return !view->progressViewController(); }));
        EXPECT_FALSE(platform::GoogleSignIn::sharedInstance().isSigningIn());
        EXPECT_EQ(platform::GoogleSignIn::sharedInstance().listenerPort(), 0);
        // Nothing listens any more: the browser's late answer finds no one.
        QTcpSocket socket;
        // Tries the old port directly, which proves the listener is gone without relying on what
        // the sign-in object says about itself.
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_FALSE(socket.waitForConnected(5000));
        EXPECT_FALSE(UserSessionManager::shared().realUser());
    }
}

// With only the web base set, the terms line's two links open the maker's fixed pages on it.
TEST_F(SignInPanelTest, TheTermsLinksOpenTheFixedPagesOnTheWebBase) {
    auto& config = platform::AppConfig::shared();
    // With both fixed links empty, the panel has to build its addresses from the web base.
    config.setValue(QStringLiteral("links/privacyPolicy"), QString());
    config.setValue(QStringLiteral("links/terms"), QString());
    const QUrl base(config.string(QStringLiteral("links/webBase")));
    ASSERT_FALSE(base.host().isEmpty());
    // The panel reads its links as it is made.
    delete view;
    view = new LoginView(std::make_shared<LoginService>(std::make_shared<Networker>()));
    host.showLogin(view);
    QQuickItem* terms = nullptr;
    // The condition also stores the item it finds, so terms is set once the wait has succeeded.
    ASSERT_TRUE(waitFor([&] { return (terms = quickItem(view->quickView(), "termsLabel")) != nullptr; }));

    // Where each link lies in the line, as the mouse finds it.
    std::map<QString, QPointF> links;
    // Probes the line at every second pixel in both directions, at 1, 3, 5 and so on, and asks the
    // text item which link lies there. An empty answer means plain text or a gap.
    for (qreal y = 1; y < terms->height(); y += 2)
        for (qreal x = 1; x < terms->width(); x += 2) {
            QString link;
            QMetaObject::invokeMethod(terms, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                      Q_ARG(qreal, y));
            if (!link.isEmpty())
                links.try_emplace(link, x, y);
        }
    // A path that begins with a slash replaces the path of the base, so only the scheme, host and
    // port are taken from it.
    const QString privacy = base.resolved(QUrl("/pages/privacy-policy")).toString();
    const QString termsOfUse = base.resolved(QUrl("/pages/terms-and-conditions")).toString();
    ASSERT_EQ(links.size(), 2u);
    // In place before the clicks, so that the openings go to it and not to the desktop.
    FakeOpener desktop;
    for (const QString& address : {privacy, termsOfUse}) {
        ASSERT_TRUE(links.count(address)) << address.toStdString();
        QTest::mouseClick(view->quickView(), Qt::LeftButton, {}, terms->mapToScene(links[address]).toPoint());
    }
    ASSERT_TRUE(desktop.waitForCalls(2));
    // The list is compared in order, so each click must have opened its own address.
    EXPECT_EQ(desktop.opened(), (QStringList{privacy, termsOfUse}));
    // The configuration is shared by the whole process, so it is loaded anew and not left with the
    // two links emptied above.
    config.reload();
}

// With no browser to open the address, the sheet shows it and copies it for the person.
TEST_F(SignInPanelTest, WithoutABrowserTheSheetShowsTheAddressToCopy) {
    // The browser reports that it can't open the address but still records it, which gives the
    // test the value the sheet should show.
    browser.works = false;
    ASSERT_TRUE(activate(&host));
    ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The sheet is tested first, because the field can only be looked for once it exists; the
        // assignment keeps the field for the checks below.
        return view->progressViewController() &&
               (field = view->progressViewController()->findChild<QLineEdit*>("authorizationAddressField"));
    }));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(QUrl(field->text()), browser.opened);
    auto* copy = view->progressViewController()->findChild<QPushButton*>("copyAddressButton");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->accessibleName().isEmpty());
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QUrl(QGuiApplication::clipboard()->text()), browser.opened);
    saveScreenshot(&host, QStringLiteral("sign-in-without-browser"));
    // The person opens it by hand and signs in.
    EXPECT_EQ(browser.follow(), 200);
    EXPECT_TRUE(waitFor([&] { return UserSessionManager::shared().realUser(); }));
    // The clipboard is shared beyond this test, so the sign-in address is not left on it.
    QGuiApplication::clipboard()->clear();
}

// The sheet is window-modal over the panel's window: the panel under it takes no click until Cancel.
TEST_F(SignInPanelTest, TheSheetIsWindowModalOverThePanelsWindow) {
    ASSERT_TRUE(activate(&host));
    ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    // Becomes null when the sheet is deleted, so the check before its Cancel button is used can
    // tell whether it is still there.
    QPointer<SmallProgressViewController> sheet;
    ASSERT_TRUE(waitFor([&] { return (sheet = view->progressViewController()) && sheet->isVisible(); }));
    EXPECT_EQ(sheet->parentWidget(), &host);
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), sheet);
    EXPECT_EQ(sheet->progressLabel()->text(), "Authenticating user...");
    EXPECT_EQ(sheet->text, "Authenticating user...");
    // Hanging from the top of the window, in its middle.
    const QRect frame(sheet->mapToGlobal(QPoint(0, 0)), sheet->size());
    const QRect window(host.mapToGlobal(QPoint(0, 0)), host.size());
    EXPECT_TRUE(window.contains(frame)) << frame.x() << "," << frame.y();
    // The middle of a QRect is rounded to whole pixels. A sheet 300 wide in a window 801 wide
    // starts at 250 and has its middle at 399, while the window's is at 400, so a difference of 1
    // still counts as centred.
    EXPECT_NEAR(frame.center().x(), window.center().x(), 1);

    // This click must be swallowed by the sheet. The same click is made again at the end and does
    // arrive, which shows that it was aimed at the right place.
    ASSERT_TRUE(systemClickItem(view->quickView(), "closeButton"));
    QApplication::processEvents();
    EXPECT_EQ(host.closeCalls, 0) << "the panel under the sheet took a click";
    EXPECT_TRUE(platform::GoogleSignIn::sharedInstance().isSigningIn());

    ASSERT_TRUE(sheet);
    auto* cancel = sheet->findChild<QPushButton*>("cancelSignInButton");
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !view->progressViewController(); }));
    // The same click reaches the panel once the sheet is gone.
    ASSERT_TRUE(systemClickItem(view->quickView(), "closeButton"));
    EXPECT_TRUE(waitFor([&] { return host.closeCalls == 1; }));
}

// Escape on the sheet is its Cancel: the sign-in ends with it.
TEST_F(SignInPanelTest, EscapeOnTheSheetCancelsTheSignIn) {
    ASSERT_TRUE(activate(&host));
    ASSERT_TRUE(clickItem(view->quickView(), "googleButton"));
    ASSERT_TRUE(browser.waitForOpened());
    ASSERT_TRUE(waitFor([&] { return view->progressViewController() != nullptr; }));
    // The key goes to the sheet and not to the panel, which must stay open.
    QTest::keyClick(view->progressViewController(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !view->progressViewController(); }));
    EXPECT_FALSE(platform::GoogleSignIn::sharedInstance().isSigningIn());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(SignInPanelTest, ProgressSheetCallsMayRepeat) {
    ASSERT_TRUE(activate(&host));
    // The sheet is shown and hidden directly here, with no sign-in running behind it.
    view->showProgress();
    QWidget* sheet = view->progressViewController();
    ASSERT_TRUE(sheet);
    view->showProgress();
    EXPECT_EQ(view->progressViewController(), sheet) << "a second show keeps the one sheet";
    view->hideProgress();
    // Hiding with no sheet up must do nothing.
    view->hideProgress();
    EXPECT_FALSE(view->progressViewController());
    ASSERT_TRUE(activate(&host));
    view->showProgress();
    EXPECT_TRUE(view->progressViewController());
    view->hideProgress();
    // Another window is the active one: no sheet, until the panel's window is active again.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.show();
    // The panel is still visible at this point; it is the other window being active that keeps the
    // sheet away.
    ASSERT_TRUE(activate(&other));
    view->showProgress();
    EXPECT_FALSE(view->progressViewController());
    ASSERT_TRUE(activate(&host));
    view->showProgress();
    EXPECT_TRUE(view->progressViewController());
    view->hideProgress();
    // A panel that is not on screen shows no sheet.
    view->hide();
    // The panel's window is still the active one, so here the hidden view alone is the reason that
    // no sheet appears.
    view->showProgress();
    EXPECT_FALSE(view->progressViewController());
}

} // namespace
