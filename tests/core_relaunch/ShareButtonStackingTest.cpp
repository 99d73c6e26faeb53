#include "platform/foundation/Folders.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString share = QStringLiteral("SHARE VELMORA APP WITH FRIENDS");
const QString notice = QStringLiteral("Settings notice");
const QString sheet = QStringLiteral("Authenticating user...");
const QString noBrowser =
    QStringLiteral("No browser could be opened. Open this address in a browser to sign in:");

// The share capsule's own yellow (LemonYellow), as the screen shows it.
bool shareYellow(QRgb p) {
    return std::abs(qRed(p) - 0xF2) <= 6 && std::abs(qGreen(p) - 0xF5) <= 6 &&
           std::abs(qBlue(p) - 0x4E) <= 12;
}

// The pixels of the share capsule's yellow in an area of the screen as it is shown now (-1: no screenshot).
int yellowIn(const QString& display, const QRect& area) {
    if (!program::screenshot(display, "share-button-stacking-probe"))
        return -1;
    const QImage screen(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/share-button-stacking-probe.png"));
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (screen.valid(x, y) && shareYellow(screen.pixel(x, y)))
                ++count;
    return count;
}

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// The share button at the top of the camera area lies under what is laid over it: the notice of missing
// settings and, once the notice is put away, the sign-in sheet that tells no browser could be opened. Where
// they meet, the screen shows them, not the button's yellow; alone, the button shows.
TEST(ShareButton, LiesUnderTheSettingsNoticeAndTheSignInSheet) {
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    // Settings without the service's: the notice shows; GOOGLE sign-in is set up.
    const QString conf = platform::Folders::config() + "/velmora.conf";
    QFile::remove(conf);
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[webcamera]\npageAddress=http://127.0.0.1:9/page\n"
                   "[google]\nclientId=google-client\nauthorizeUrl=http://127.0.0.1:9/authorize\n"
                   "tokenUrl=http://127.0.0.1:9/token\n");
    }
    // A desktop whose browser cannot be opened.
    test::FakeOpener opener(3);
    OwnDisplay display(1366, 768);
    ASSERT_FALSE(display.name().isEmpty());
    FramingWindowManager wm(display.name());
    ASSERT_TRUE(wm.started()) << "openbox did not start";
    ASSERT_TRUE(program::waitUntil("openbox to manage " + display.name(), [&] { return wm.runs(); }));
    QProcess app;
    ASSERT_TRUE(program::startOn(app, display.name()));
    const qint64 pid = app.processId();

    QMap<QString, QRect> found;
    QRect overlap;
    int yellow = -1;
    EXPECT_TRUE(program::waitUntil(
        "the notice over the share button, none of the button's yellow showing where they meet",
        [&] {
            found = program::extentsOf(pid, {share, notice});
            overlap = found.value(share) & found.value(notice);
            yellow = overlap.isEmpty() ? -1 : yellowIn(display.name(), overlap);
            return yellow == 0;
        },
        [&] {
            return QStringLiteral("share %1, notice %2, %3 yellow pixels where they meet")
                .arg(text(found.value(share)), text(found.value(notice)))
                .arg(yellow);
        }));
    EXPECT_TRUE(program::screenshot(display.name(), "share-button-under-the-notice"));

    ASSERT_EQ(
        program::atspi("atspi_press.py", {QString::number(pid), "push button", "Dismiss settings notice"})
            .first,
        0);
    // Not under the notice any more, the button shows.
    EXPECT_TRUE(program::waitUntil(
        "the share button's yellow with the notice put away",
        [&] {
            found = program::extentsOf(pid, {share});
            yellow = found.contains(share) ? yellowIn(display.name(), found.value(share)) : -1;
            return yellow > found.value(share).width() * 4;
        },
        [&] {
            return QStringLiteral("share %1, %2 yellow pixels").arg(text(found.value(share))).arg(yellow);
        }));

    // Sign-in with GOOGLE, whose browser does not open: the sheet tells so at the window's top. The
    // sheet belongs to the active main window, as when the person clicks there; pressing over the
    // accessibility bus activates nothing.
    EXPECT_TRUE(program::waitUntil("the main window active", [&] {
        const std::optional<x::Window> window = wm.windowOf(pid, "VELMORA CAMERA");
        if (!window)
            return false;
        if (x::activeWindow(wm.connection()) == window->id)
            return true;
        x::activate(wm.connection(), window->id);
        return false;
    }));
    EXPECT_TRUE(program::waitUntil("the sign-in panel's GOOGLE button pressed", [&] {
        program::atspi("atspi_press.py", {QString::number(pid), "push button", "Sign in"});
        return program::atspi("atspi_press.py", {QString::number(pid), "push button", "GOOGLE"}).first == 0;
    }));
    EXPECT_TRUE(program::waitUntil(
        "the sheet with its message over the share button, none of the button's yellow showing where they "
        "meet",
        [&] {
            found = program::extentsOf(pid, {share, sheet, noBrowser});
            overlap = found.value(share) & found.value(sheet);
            yellow = overlap.isEmpty() ? -1 : yellowIn(display.name(), overlap);
            return !found.value(noBrowser).isEmpty() && yellow == 0;
        },
        [&] {
            return QStringLiteral("share %1, sheet %2, message %3, %4 yellow pixels where they meet")
                .arg(text(found.value(share)), text(found.value(sheet)), text(found.value(noBrowser)))
                .arg(yellow);
        }));
    EXPECT_TRUE(program::screenshot(display.name(), "share-button-under-the-sign-in-sheet"));

    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(30000);
    }
    QFile::remove(conf);
}
