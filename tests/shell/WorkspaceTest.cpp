#include "platform/appkit/Workspace.h"
#include "app/shell/AppDelegate.h"
#include "platform/appkit/Relaunch.h"
#include "platform/appkit/ReopenService.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Folders.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using velmora::platform::Workspace;
namespace test = velmora::test;

namespace {

QString root() {
    return QString::fromStdString(test::TestEnvironment::root());
}

// A program that writes its arguments, one per line, to a file: stands in for the desktop's mail composer
// and for a relaunched copy, so that a test can see exactly what reached it.
QString writeRecorder(const QString& name, const QString& outFile) {
    const QString dir = root() + "/bin";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" + outFile + ".tmp'\nmv '" +
             outFile + ".tmp' '" + outFile + "'\n")
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void putOnPath(const QString& dir) {
    qputenv("PATH", (dir + ":" + qgetenv("PATH")).toUtf8());
}

// The recorded arguments, once the program has run.
QStringList recorded(const QString& outFile) {
    if (!test::waitFor([&] { return QFile::exists(outFile); }))
        return {};
    QFile f(outFile);
    f.open(QIODevice::ReadOnly);
    QStringList args = QString::fromUtf8(f.readAll()).split("\n--\n");
    args.removeLast();
    return args;
}

} // namespace

TEST(Workspace, MailReachesTheComposerAsArgumentsWithoutAShell) {
    const QString out = root() + "/mail-args";
    putOnPath(QFileInfo(writeRecorder("xdg-email", out)).path());
    ASSERT_TRUE(Workspace::canComposeMail());

    Workspace::Mail mail;
    mail.recipients = {"help@example.invalid", "--attach=/etc/passwd"};
    mail.subject = "v1 $(touch " + root() + "/pwned); \"quoted\" 'single'";
    mail.body = "Hello,\n`id`";
    mail.attachments = {root() + "/my log.log"};
    ASSERT_TRUE(Workspace::composeMail(mail));

    EXPECT_EQ(recorded(out), (QStringList{"--utf8", "--subject", mail.subject, "--body", mail.body,
                                          "--attach", root() + "/my log.log", "help@example.invalid"}));
    EXPECT_FALSE(QFile::exists(root() + "/pwned"));
}

TEST(Workspace, ReportAnIssueWritesToTheConfiguredSupportAddress) {
    const QString out = root() + "/report-args";
    putOnPath(QFileInfo(writeRecorder("xdg-email", out)).path());
    velmora::platform::AppConfig::shared().setValue("links/supportEmail", "support@example.invalid");

    ASSERT_TRUE(test::KeyringFixture::start());
    velmora::AppDelegate delegate;
    delegate.reportAnIssueMenuItem();
    const QStringList args = recorded(out);
    ASSERT_GE(args.size(), 6);
    EXPECT_EQ(args.mid(0, 5),
              (QStringList{"--utf8", "--subject", "Reporting issue with VELMORA app v1.0.0 (1)", "--body",
                           "Hello VELMORA team,\n"}));
    EXPECT_EQ(args.last(), "support@example.invalid");
}

TEST(Workspace, FaqOpensOnlyAConfiguredAddress) {
    test::FakeOpener opener;
    ASSERT_TRUE(test::KeyringFixture::start());
    velmora::AppDelegate delegate;

    velmora::platform::AppConfig::shared().setValue("links/faq", "");
    delegate.openVelmoraFAQ(); // no address configured: nothing opens
    velmora::platform::AppConfig::shared().setValue("links/faq", "https://faq.example.invalid/velmora");
    delegate.openVelmoraFAQ();
    ASSERT_TRUE(opener.waitForCalls(1));
    EXPECT_EQ(opener.opened(), QStringList{"https://faq.example.invalid/velmora"});
}

// A link goes to the desktop's opener where there is one, else to Qt's own opening (caught here): either
// way it is handed over. Only the opener tells whether a browser took it; without one, that is never so.
TEST(Workspace, ALinkGoesToTheOpenerOrToQtAndOnlyTheOpenerTellsWhetherABrowserTookIt) {
    struct Row {
        const char* name;
        test::FakeOpener::Road road;
        int code;
        bool browserTookIt;
    };
    const QString link = "https://example.invalid/faq?a=1";
    const QString folder = root() + "/Downloads";
    const QString told = "https://example.invalid/told";
    for (const Row& row : {Row{"an opener that finds a browser", test::FakeOpener::Road::present, 0, true},
                           Row{"an opener that finds none", test::FakeOpener::Road::present, 3, false},
                           Row{"no opener", test::FakeOpener::Road::absent, 0, false}}) {
        SCOPED_TRACE(row.name);
        test::FakeOpener opener(row.road, row.code);
        EXPECT_TRUE(Workspace::openUrl(QUrl(link)));
        EXPECT_TRUE(Workspace::openFolder(folder));
        ASSERT_TRUE(opener.waitForCalls(2));
        EXPECT_EQ(opener.opened(), (QStringList{QUrl::fromLocalFile(folder).toString(), link}));

        std::optional<bool> tookIt;
        Workspace::openUrl(QUrl(told), [&](bool opened) { tookIt = opened; });
        ASSERT_TRUE(test::waitFor([&] { return tookIt.has_value(); }));
        EXPECT_EQ(*tookIt, row.browserTookIt);
        EXPECT_EQ(opener.opened().contains(told), row.road == test::FakeOpener::Road::present);
    }
}

// What the opener starts for the person (a browser, a file manager) writes their files as their session
// does: with the umask the program found at its start, not the one it keeps for its own files.
TEST(Workspace, TheOpenerStartsWithTheSessionsUmaskOnBothWays) {
    const mode_t before = ::umask(027);
    velmora::platform::Folders::keepPrivate(); // as the program's main() does
    const auto restore = qScopeGuard([before] { ::umask(before); });
    ASSERT_EQ(::umask(077), mode_t(077));

    test::FakeOpener opener;
    ASSERT_TRUE(Workspace::openUrl(QUrl("https://example.invalid/at-once")));
    bool done = false;
    Workspace::openUrl(QUrl("https://example.invalid/told"), [&](bool) { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    ASSERT_TRUE(opener.waitForCalls(2));
    for (const test::FakeOpener::Call& call : opener.calls())
        EXPECT_EQ(call.umask, "0027") << call.arguments.join(' ').toStdString();
}

TEST(Relaunch, StartsTheProgramAfterTheDelayThenEnds) {
    const QString out = root() + "/relaunched";
    bool terminated = false;
    std::optional<bool> releasedBeforeTheStart;
    velmora::platform::relaunch({std::chrono::milliseconds(50), writeRecorder("copy", out),
                                 QStringList{"a b", "$HOME"}, [&] { terminated = true; },
                                 [&] { releasedBeforeTheStart = !QFile::exists(out); }, QString()});
    EXPECT_FALSE(terminated); // nothing happens before the delay
    // The arguments arrive as they are, after the mark that tells the copy it takes over.
    EXPECT_EQ(recorded(out), (QStringList{"--relaunched", "a b", "$HOME"}));
    EXPECT_TRUE(test::waitFor([&] { return terminated; }));
    EXPECT_EQ(releasedBeforeTheStart, std::optional<bool>(true));
}

TEST(ReopenService, AnotherCopyBringsTheRunningOneToTheFront) {
    using velmora::platform::ReopenService;
    auto running = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "running");
    // The name goes back to the bus afterwards: later cases of this program start the application on it.
    auto release = qScopeGuard([] {
        QDBusConnection::disconnectFromBus("running");
        QDBusConnection::disconnectFromBus("other");
    });
    ASSERT_TRUE(running.registerService("com.velmoracamera.App"));
    int reopened = 0;
    ReopenService service(running, [&] { ++reopened; });
    ASSERT_TRUE(service.listen());

    auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    EXPECT_TRUE(ReopenService::requestReopen(other, "com.velmoracamera.App"));
    EXPECT_EQ(reopened, 1);
    EXPECT_FALSE(ReopenService::requestReopen(other, "com.velmoracamera.Nobody"));
}
