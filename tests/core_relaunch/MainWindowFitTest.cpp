#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct Screen {
    const char* name;
    int width;
    int height;
    const char* scale;
};

void PrintTo(const Screen& s, std::ostream* os) {
    *os << s.name;
}

const QStringList captureBar{"VELMORA ME", "WEAR IN", "Timer", "Take photo", "Record video"};
const QStringList sideMenu{"COLLECTED", "LOOKVAULT™", "GALLERY", "Sign in", "SHARE VELMORA APP WITH FRIENDS"};

// Two controls of the capture bar or of the side menu that overlap, or a control outside the area; empty
// when none.
QStringList faults(const QMap<QString, QRect>& found, const QStringList& names, const QRect& inside) {
    QStringList seen;
    for (const QString& name : names) {
        if (!found.contains(name))
            seen << name + " not found";
        else if (!inside.contains(found.value(name)))
            seen << name + " outside";
    }
    for (const QStringList& group : {captureBar, sideMenu})
        for (int i = 0; i < group.size(); ++i)
            for (int j = i + 1; j < group.size(); ++j)
                if (found.contains(group[i]) && found.value(group[i]).intersects(found.value(group[j])))
                    seen << group[i] + " overlaps " + group[j];
    return seen;
}

void print(const QString& when, const QMap<QString, QRect>& found) {
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        std::fprintf(stderr, "%s %s: %d,%d %dx%d\n", qPrintable(when), qPrintable(it.key()), it.value().x(),
                     it.value().y(), it.value().width(), it.value().height());
}

void stop(QProcess& app) {
    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(30000);
    }
}

class MainWindowFit : public ::testing::TestWithParam<Screen> {};

} // namespace

// On a screen of its own (no panels, so the available area is the whole screen), the main window and its
// capture bar's controls lie inside the screen, apart from one another.
TEST_P(MainWindowFit, TheWindowAndItsCaptureBarFitTheScreen) {
    const Screen s = GetParam();
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    OwnDisplay display(s.width, s.height);
    ASSERT_FALSE(display.name().isEmpty());

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display.name(), s.scale));
    const qint64 pid = app.processId();

    const QStringList names = QStringList{"VELMORA CAMERA"} + captureBar;
    // The bus gives the extents in the program's own (scaled) units.
    const double scale = QString(s.scale).toDouble();
    const QRect screen(0, 0, qRound(s.width / scale), qRound(s.height / scale));
    QMap<QString, QRect> found;
    QStringList seen;
    EXPECT_TRUE(waitFor(
        [&] {
            found = program::extentsOf(pid, names);
            seen = faults(found, names, screen);
            return seen.isEmpty();
        },
        120000))
        << seen.join("; ").toStdString();
    EXPECT_TRUE(program::screenshot(display.name(), "main-window-" + QString::fromLatin1(s.name).toLower()));
    print(s.name, found);
    stop(app);
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowFit,
                         ::testing::Values(Screen{"Small", 1366, 768, "1"},
                                           Screen{"Scale125", 1366, 768, "1.25"},
                                           Screen{"Scale2", 1920, 1080, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window tells the window manager it can be resized down to the least size that keeps the side menu
// and the capture bar whole, and no further; resized as the user drags its corner, smaller and larger, the
// capture bar's and the side menu's controls stay inside the window and apart.
TEST(MainWindowResize, TheWindowResizesAndItsCaptureBarFollows) {
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    OwnDisplay display(1920, 1080);
    ASSERT_FALSE(display.name().isEmpty());
    TinyWindowManager wm(display.name());
    ASSERT_TRUE(wm.managing());
    QProcess app;
    ASSERT_TRUE(program::startOn(app, display.name()));
    const qint64 pid = app.processId();
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitFor(
        [&] {
            wm.pump();
            window = wm.windowOf(pid, "VELMORA CAMERA");
            return window && wm.mapped(*window) && program::extentsOf(pid, {"Take photo"}).size() == 1;
        },
        120000))
        << wm.describe(pid).toStdString();

    const auto [least, greatest] = wm.sizeHints(*window);
    EXPECT_EQ(least, QSize(MainInterfaceViewController::sideMenuWidth +
                               MainInterfaceViewController::minimumCameraAreaWidth,
                           MainInterfaceViewController::minimumHeight));
    // No greatest size, or one above the least: the window manager lets the corner be dragged.
    EXPECT_TRUE(greatest.isEmpty() ||
                (greatest.width() > least.width() && greatest.height() > least.height()))
        << greatest.width() << "x" << greatest.height();

    for (const QSize size : {QSize(1000, 560), QSize(1880, 1040)}) {
        const QString trace = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(trace.toStdString());
        wm.resize(*window, size.width(), size.height());
        QRect inside;
        QMap<QString, QRect> found;
        QMap<QString, QRect> before;
        QStringList seen;
        // The layout follows the new size and the bus tells it a little later: the same places twice in a
        // row, all inside the window of the new size.
        const bool settled = waitFor(
            [&] {
                wm.pump();
                inside = wm.geometry(*window);
                before = found;
                found = program::extentsOf(pid, captureBar + sideMenu);
                seen = faults(found, captureBar + sideMenu, inside);
                if (inside.size() != size)
                    seen << QStringLiteral("window %1x%2").arg(inside.width()).arg(inside.height());
                return seen.isEmpty() && found == before;
            },
            120000);
        EXPECT_TRUE(settled) << seen.join("; ").toStdString();
        print(trace, found);
        EXPECT_TRUE(program::screenshot(display.name(), "main-window-resized-" + trace));
    }
    EXPECT_EQ(program::copiesOnThisBus(), QList<qint64>{pid}) << program::describeCopies().toStdString();
    stop(app);
}
