#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "platform/foundation/Folders.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QtMath>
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

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A rectangle of the screen in the program's own units at that scale, rounded outwards.
QRect inUnits(const QRect& r, double scale) {
    return QRect(QPoint(qFloor(r.left() / scale), qFloor(r.top() / scale)),
                 QPoint(qCeil((r.right() + 1) / scale) - 1, qCeil((r.bottom() + 1) / scale) - 1));
}

class MainWindowFit : public ::testing::TestWithParam<Screen> {};

} // namespace

// On a screen of its own under a window manager that frames windows with a title bar, the main window opens
// filling the screen's free area with its frame, title bar included, inside it; it stays resizable, its
// least size with the frame fits the screen, and the capture bar's and the side menu's controls lie inside
// the window, apart from one another.
TEST_P(MainWindowFit, TheWindowWithItsFrameAndItsControlsFitTheScreen) {
    const Screen s = GetParam();
    ASSERT_TRUE(KeyringFixture::start());
    program::passOnboarding();
    program::CameraInstalled camera;
    ASSERT_TRUE(camera.start()) << camera.lastError().toStdString();
    OwnDisplay display(s.width, s.height);
    ASSERT_FALSE(display.name().isEmpty());
    FramingWindowManager wm(display.name());
    ASSERT_TRUE(wm.started()) << "openbox did not start";
    ASSERT_TRUE(program::waitUntil(
        "openbox to manage the screen " + display.name(), [&] { return wm.runs(); },
        [] { return QStringLiteral("no window manager announced itself"); }));

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display.name(), s.scale));
    const qint64 pid = app.processId();

    const double scale = QString(s.scale).toDouble();
    const QRect screen(0, 0, s.width, s.height);
    const QRect work = wm.workArea().isValid() ? wm.workArea() : screen;
    std::optional<x::Window> window;
    std::optional<QRect> frame;
    QMap<QString, QRect> found;
    QStringList seen;
    const ::testing::AssertionResult fitted = program::waitUntil(
        "the framed main window filling " + text(work) + " with its controls inside and apart",
        [&] {
            seen.clear();
            window = wm.windowOf(pid, "VELMORA CAMERA");
            frame = window ? wm.frameOf(*window) : std::nullopt;
            if (!window || !frame) {
                seen << (window ? "no frame told yet" : "no managed window yet");
                return false;
            }
            if (!work.contains(*frame))
                seen << "the frame " + text(*frame) + " is not inside " + text(work);
            // Opened filling the free area: a window of a size of its own would fit one screen only. At a
            // scale the window's size is a whole number of its own units: a frame of an odd number of pixels
            // leaves a pixel free.
            const int slack = qCeil(scale) - 1;
            if (!frame->marginsAdded(QMargins(slack, slack, slack, slack)).contains(work))
                seen << "the frame " + text(*frame) + " does not fill " + text(work);
            found = program::extentsOf(pid, captureBar + sideMenu);
            seen << faults(found, captureBar + sideMenu, inUnits(window->geometry, scale));
            return seen.isEmpty();
        },
        [&] { return seen.join("; "); });
    EXPECT_TRUE(fitted);
    print(s.name, found);
    EXPECT_TRUE(program::screenshot(display.name(), "main-window-" + QString::fromLatin1(s.name).toLower()));
    ASSERT_TRUE(window && frame);

    // The person can resize it, and down to its least size the frame stays on the screen.
    const auto [least, greatest] = wm.sizeHints(window->id);
    EXPECT_TRUE(greatest.isEmpty() ||
                (greatest.width() > least.width() && greatest.height() > least.height()))
        << "least " << least.width() << "x" << least.height() << ", greatest " << greatest.width() << "x"
        << greatest.height();
    const QMargins extents = x::frameExtents(wm.connection(), window->id).value_or(QMargins());
    EXPECT_TRUE(work.size().expandedTo(least.grownBy(extents)) == work.size())
        << "least " << least.width() << "x" << least.height() << " with the frame does not fit "
        << text(work).toStdString();
    program::stop(app);
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowFit,
                         ::testing::Values(Screen{"Small", 1366, 768, "1"},
                                           Screen{"Scale125", 1366, 768, "1.25"},
                                           Screen{"Small2", 1366, 768, "2"},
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
    ASSERT_TRUE(program::waitUntil(
        "the main window mapped and its \"Take photo\" on the accessibility bus",
        [&] {
            wm.pump();
            window = wm.windowOf(pid, "VELMORA CAMERA");
            return window && wm.mapped(*window) && program::extentsOf(pid, {"Take photo"}).size() == 1;
        },
        [&] { return wm.describe(pid); }));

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
        const ::testing::AssertionResult settled = program::waitUntil(
            "the capture bar and the side menu laid out again, inside the window of the new size",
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
            [&] { return seen.join("; "); });
        EXPECT_TRUE(settled);
        print(trace, found);
        EXPECT_TRUE(program::screenshot(display.name(), "main-window-resized-" + trace));
    }
    EXPECT_EQ(program::copiesOnThisBus(), QList<qint64>{pid}) << program::describeCopies().toStdString();
    program::stop(app);
}

// The first onboarding window on a small screen at scale 2 (less room than it is drawn for): scaled down,
// it lies inside the screen with its frame, and its texts and its button start inside the window.
TEST(OnboardingFit, TheWelcomeWindowWithItsFrameFitsASmallScreenAtScale2) {
    ASSERT_TRUE(KeyringFixture::start());
    const QString settings = platform::Folders::config() + "/VelmoraCamera.conf";
    QFile::remove(settings);
    OwnDisplay display(1366, 768);
    ASSERT_FALSE(display.name().isEmpty());
    FramingWindowManager wm(display.name());
    ASSERT_TRUE(wm.started()) << "openbox did not start";
    ASSERT_TRUE(program::waitUntil("openbox to manage " + display.name(), [&] { return wm.runs(); }));
    QProcess app;
    ASSERT_TRUE(program::startOn(app, display.name(), "2"));
    const qint64 pid = app.processId();

    const QRect work = wm.workArea().isValid() ? wm.workArea() : QRect(0, 0, 1366, 768);
    const QStringList names{"Welcome to VELMORA CAMERA",
                            "A few short steps set up the VELMORA CAMERA for you.", "Continue"};
    QMap<QString, QRect> found;
    QStringList seen;
    const ::testing::AssertionResult fitted = program::waitUntil(
        "the framed welcome window inside " + text(work) + " with its text and button inside it",
        [&] {
            seen.clear();
            const std::optional<x::Window> window = wm.windowOf(pid, "VELMORA CAMERA");
            const std::optional<QRect> frame = window ? wm.frameOf(*window) : std::nullopt;
            if (!window || !frame) {
                seen << (window ? "no frame told yet" : "no managed window yet");
                return false;
            }
            if (!work.contains(*frame))
                seen << "the frame " + text(*frame) + " is not inside " + text(work);
            // The bus tells where an item starts, scaled, but its size unscaled: where the texts and the
            // button start is what can be checked there (the screenshot shows the rest).
            found = program::extentsOf(pid, names);
            const QRect inside = inUnits(window->geometry, 2.0);
            for (const QString& name : names)
                if (!found.contains(name))
                    seen << name + " not found";
                else if (!inside.contains(found.value(name).topLeft()))
                    seen << name + " " + text(found.value(name)) + " starts outside the window " +
                                text(inside);
            return seen.isEmpty();
        },
        [&] { return seen.join("; "); });
    EXPECT_TRUE(fitted);
    print("welcome", found);
    EXPECT_TRUE(program::screenshot(display.name(), "onboarding-welcome-small2"));
    program::stop(app);
    QFile::remove(settings);
}
