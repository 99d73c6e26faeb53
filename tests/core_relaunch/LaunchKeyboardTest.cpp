// A start is the person's request. Launched beside another program whose window has the keyboard (the
// terminal or the menu it was started from), the program's first window takes the keyboard as any program's
// does, shown without a demand for attention. A launcher's startup notification reaches the window
// manager: a launch the person left behind (they went on typing in the other program after it) leaves the
// keyboard with them, and that program's window uncovered.
#include "platform/appkit/NetWm.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/Wait.h"

#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

enum class Launcher { none, fresh, overtaken };

struct Launch {
    const char* name;
    bool firstRun;
    Launcher launcher;
    bool taken;
};

void PrintTo(const Launch& l, std::ostream* os) {
    *os << l.name;
}

// Another program's window on the display, of a client of the case's own: it takes the keyboard when the
// window manager gives it, and tells of the person's input as toolkits do (_NET_WM_USER_TIME).
class OtherProgram {
public:
    explicit OtherProgram(const QString& display) : c_(xcb_connect(display.toLatin1().constData(), nullptr)) {
        w_ = xcb_generate_id(c_);
        const uint32_t background = 0x3A6EA5;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, x::root(c_), 10, 10, 480, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          &background);
        const QByteArray title("Terminal");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                            hints);
    }
    ~OtherProgram() {
        xcb_destroy_window(c_, w_);
        xcb_disconnect(c_);
    }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t window() const { return w_; }
    void map() {
        xcb_map_window(c_, w_);
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t w_ = 0;
};

class LaunchBesideAnotherProgram : public ::testing::TestWithParam<Launch> {};

} // namespace

TEST_P(LaunchBesideAnotherProgram, TheFirstWindowTakesTheKeyboardAsThePersonLaunchedIt) {
    const Launch row = GetParam();
    OwnDesktop desktop;
    ASSERT_TRUE(desktop.start(1366, 768, !row.firstRun));
    FramingWindowManager wm(desktop.display());
    ASSERT_TRUE(wm.started()) << "openbox did not start";
    ASSERT_TRUE(program::waitUntil("openbox to manage " + desktop.display(), [&] { return wm.runs(); }));
    xcb_connection_t* c = wm.connection();

    OtherProgram other(desktop.display());
    // openbox says it runs before it takes the first windows it is asked to map: asked again until it shows.
    ASSERT_TRUE(program::waitUntil("the other program's window to show", [&] {
        other.map();
        return waitFor([&] { return x::mapped(c, other.window()); }, 2000);
    }));
    x::activate(c, other.window());
    ASSERT_TRUE(waitFor([&] { return x::activeWindow(c) == other.window(); }));
    x::personInputIn(other.connection(), other.window());

    QMap<QString, QString> environment;
    if (row.launcher != Launcher::none) {
        const QByteArray time = QByteArray::number(x::serverTime(other.connection()));
        const QByteArray id = "terminal-" + QByteArray(row.name) + "_TIME" + time;
        platform::netwm::sendStartupMessage(c, "new: ID=" + id +
                                                   " NAME=VelmoraCamera SCREEN=0 TIMESTAMP=" + time);
        environment.insert("DESKTOP_STARTUP_ID", QString::fromLatin1(id));
    }
    // The person goes on typing in the other program while ours starts. The window manager counts only
    // input of the last half second as the person being at work there: typed from a thread of its own, on
    // a connection of its own, so that a busy test loop leaves no longer pause.
    std::atomic<bool> typing = row.launcher == Launcher::overtaken;
    std::thread typist([&, name = desktop.display().toLatin1()] {
        if (!typing)
            return;
        xcb_connection_t* own = xcb_connect(name.constData(), nullptr);
        while (typing) {
            x::personInputIn(own, other.window());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        xcb_disconnect(own);
    });
    const auto stopTyping = qScopeGuard([&] {
        typing = false;
        typist.join();
    });

    QProcess app;
    ASSERT_TRUE(program::startOn(app, desktop.display(), {}, environment));
    const auto guard = qScopeGuard([&] { program::stop(app); });
    const qint64 pid = app.processId();
    const auto ours = [&](xcb_window_t w) {
        const QList<x::Window> windows = x::clientsOf(c, pid);
        return std::any_of(windows.begin(), windows.end(), [&](const x::Window& o) { return o.id == w; });
    };
    std::optional<x::Window> first;
    ASSERT_TRUE(program::waitUntil("a window of the program to show", [&] {
        for (const x::Window& w : x::clientsOf(c, pid))
            if (w.mapped)
                first = w;
        return first.has_value();
    }));
    typing = false;
    const auto states = [&] {
        QList<uint32_t> atoms = x::cardinals(c, first->id, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return atoms.contains(x::atom(c, "_NET_WM_STATE_DEMANDS_ATTENTION"));
    };

    if (row.taken) {
        EXPECT_TRUE(program::waitUntil("\"" + first->name + "\" to take the keyboard",
                                       [&] { return ours(x::activeWindow(c)); }));
        EXPECT_FALSE(states()) << "our first window wants attention";
        const QList<uint32_t> userTime = x::cardinals(c, first->id, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
        EXPECT_FALSE(!userTime.isEmpty() && userTime.first() == 0) << "mapped with a zero user time";
    } else {
        // Watched for as long as the fault took to show.
        xcb_window_t went = 0;
        QList<uint32_t> covering;
        EXPECT_FALSE(waitFor(
            [&] {
                went = x::activeWindow(c);
                covering = x::coveringWindows(c, other.window());
                return went != other.window() || !covering.isEmpty();
            },
            20000))
            << "the keyboard went to " << went << "; windows covering the other program: " << covering.size();
    }
    EXPECT_TRUE(program::screenshot(desktop.display(), "launch-beside-another-program-" +
                                                           QString::fromLatin1(row.name).toLower()));
}

INSTANTIATE_TEST_SUITE_P(Launch, LaunchBesideAnotherProgram,
                         ::testing::Values(Launch{"FirstRun", true, Launcher::none, true},
                                           Launch{"LaterRun", false, Launcher::none, true},
                                           Launch{"FreshStartupId", false, Launcher::fresh, true},
                                           Launch{"StartupIdOlderThanInputElsewhere", false,
                                                  Launcher::overtaken, false}),
                         [](const auto& info) { return std::string(info.param.name); });
