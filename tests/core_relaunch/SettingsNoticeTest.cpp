/*
 * Each case puts a settings file on disk, or leaves none, starts the program and judges its main
 * window from outside through the accessibility tree. The script's output becomes a list of nodes,
 * which the lookups search for menu items, the camera button and the notice text. The file has to
 * be in place before the process starts. The tree is a snapshot, so a later state of the window
 * needs a fresh read.
 */
#include "platform/foundation/Folders.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct Node {
    QString role;
    QString name;
    bool showing = false;
    bool enabled = false;
};

// The script prints one JSON object per line. A line that does not parse becomes a node with an
// empty name and false flags, which none of the lookups here match. The script's exit code is
// dropped, so callers poll until the nodes they need appear.
QList<Node> treeOf(qint64 pid) {
    QList<Node> nodes;
    const QString text = program::atspi("atspi_tree.py", {QString::number(pid)}).second;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        nodes << Node{o.value("role").toString(), o.value("name").toString(), o.value("showing").toBool(),
                      o.value("enabled").toBool()};
    }
    return nodes;
}

// An empty role matches every role. The first match in tree order wins and is returned as a copy,
// so it outlives the list.
std::optional<Node> find(const QList<Node>& nodes, const QString& role, const QString& name) {
    for (const Node& n : nodes)
        if ((role.isEmpty() || n.role == role) && n.name == name)
            return n;
    return std::nullopt;
}

// The main window's notice: a showing label that names the settings file (the sign-in panel's own line
// about GOOGLE names it too, and is not the notice).
QStringList noticesIn(const QList<Node>& nodes, const QString& path) {
    // Hidden labels are skipped, so a notice counts as gone whether it left the tree or is merely
    // no longer showing.
    QStringList found;
    for (const Node& n : nodes)
        if (n.role == "label" && n.showing && n.name.contains(path) &&
            (n.name.startsWith("VELMORA CAMERA is not set up") || n.name.startsWith("Settings are missing")))
            found << n.name;
    return found;
}

const char* apiSettings = "[api]\n"
                          "base.production=http://127.0.0.1:9/v2/\n"
                          "clientId.2=client\n"
                          "clientSecret.2=secret\n"
                          "guestAccessToken.2=access\n"
                          "guestRefreshToken.2=refresh\n";
// Ends inside [links] on purpose: the Complete case appends a bare "faq=" line that must land in
// that section. Another section placed last would take the key instead.
const char* otherSettings = "[webcamera]\n"
                            "pageAddress=http://127.0.0.1:9/page\n"
                            "[google]\n"
                            "clientId=google-client\n"
                            "authorizeUrl=http://127.0.0.1:9/authorize\n"
                            "tokenUrl=http://127.0.0.1:9/token\n"
                            "[links]\n"
                            "supportEmail=support@example.invalid\n";

struct ConfigCase {
    const char* name;
    std::optional<QByteArray> file; // none: no velmora.conf at all
    QStringList noticeWords;        // empty: no notice
    // Expected enabled state of "Report an Issue"; in these cases it follows links/supportEmail,
    // as faqOn follows links/faq.
    bool reportOn;
    bool faqOn;
    // Base name of the PNG, without folder or extension; null takes no picture.
    const char* screenshot = nullptr;
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsNotice : public ::testing::TestWithParam<ConfigCase> {};

} // namespace

// A missing or incomplete velmora.conf is told in the main window, in words (which settings, which file),
// and the menu items that need a missing address are off; a complete file brings no notice.
TEST_P(SettingsNotice, TheMainWindowTellsWhatIsMissing) {
    const ConfigCase c = GetParam();
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    // With the camera present the window's install check does not relaunch the program, which
    // would end the process whose pid is followed below.
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    const QString path = platform::Folders::config() + "/velmora.conf";
    // A file left by an earlier case would defeat the case that needs none.
    QFile::remove(path);
    if (c.file) {
        // Scoped to this block so that its destructor flushes and closes the file before the
        // program starts.
        QFile conf(path);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(*c.file);
    }

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();

    // Filled by the polling lambda and kept outside it, so the checks below use the very snapshot
    // that met the condition.
    QList<Node> nodes;
    ASSERT_TRUE(program::waitUntil("find(nodes, \"menu item\", \"VELMORA FAQ\") && find(nodes, {}, \"Take "
                                   "photo\") && find(nodes, {}, \"Take photo\")->showing",
                                   [&] {
                                       nodes = treeOf(pid);
                                       return find(nodes, "menu item", "VELMORA FAQ") &&
                                              find(nodes, {}, "Take photo") &&
                                              find(nodes, {}, "Take photo")->showing;
                                   }));
    const std::optional<Node> report = find(nodes, "menu item", "Report an Issue");
    const std::optional<Node> faq = find(nodes, "menu item", "VELMORA FAQ");
    ASSERT_TRUE(report && faq);
    EXPECT_EQ(report->enabled, c.reportOn);
    EXPECT_EQ(faq->enabled, c.faqOn);

    // Nothing waits for the notice: it has to be in the same snapshot in which "Take photo" is
    // showing.
    const QStringList notices = noticesIn(nodes, path);
    if (c.noticeWords.isEmpty()) {
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    } else {
        // Told once: one notice.
        ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
        for (const QString& word : c.noticeWords)
            EXPECT_TRUE(notices.first().contains(word))
                << word.toStdString() << " not in: " << notices.first().toStdString();
    }

    // Taken before the notice is dismissed below, so that it is still in the picture.
    if (c.screenshot) {
        QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
        EXPECT_EQ(program::atspi("x_screenshot.py",
                                 {QStringLiteral(VELMORA_BINARY_DIR "/screenshots/%1.png").arg(c.screenshot)})
                      .first,
                  0);
    }
    if (!notices.isEmpty()) {
        // The person can put it away once read.
        ASSERT_EQ(
            program::atspi("atspi_press.py", {QString::number(pid), "push button", "Dismiss settings notice"})
                .first,
            0);
        // Reads the tree anew, since nodes still holds the state from before the press.
        EXPECT_TRUE(program::waitUntil("noticesIn(treeOf(pid), path).isEmpty()",
                                       [&] { return noticesIn(treeOf(pid), path).isEmpty(); }));
    }

    // Cleanup only: how the program exits is not judged here. It gets 30 seconds to end before it
    // is killed.
    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(30000);
    }
}

// In Incomplete, [links] holds faq but no supportEmail, so the FAQ item is on, the report item is
// off, and the notice must name links/supportEmail.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsNotice,
    ::testing::Values(ConfigCase{"NoFile",
                                 std::nullopt,
                                 {"does not exist", "the looks", "the camera page", "GOOGLE sign-in",
                                  "VELMORA FAQ", "Report an Issue"},
                                 false,
                                 false,
                                 "not-configured-notice"},
                      ConfigCase{"Incomplete",
                                 QByteArray(apiSettings) + "[links]\nfaq=http://127.0.0.1:9/faq\n",
                                 {"Settings are missing in", "webcamera/pageAddress", "google/clientId",
                                  "links/supportEmail", "GOOGLE sign-in", "Report an Issue"},
                                 false,
                                 true},
                      ConfigCase{"Complete",
                                 QByteArray(apiSettings) + otherSettings + "faq=http://127.0.0.1:9/faq\n",
                                 {},
                                 true,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });
