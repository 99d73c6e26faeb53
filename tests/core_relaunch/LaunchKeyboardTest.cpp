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
#include <iostream>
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

    // A launch the person leaves behind asks the window manager to weigh their input against the moment it
    // takes our window in. A busy machine can keep the manager from that moment long after our window asked
    // to map, past its interval for the person being at work: the manager then gives the keyboard as the
    // window maps, as it would to any program, and the case launches again. A keyboard our window takes
    // after the manager took it in is ours to answer for, and fails at once.
    for (int attempt = 1;; ++attempt) {
        QMap<QString, QString> environment;
        if (row.launcher != Launcher::none) {
            const QByteArray time = QByteArray::number(x::serverTime(other.connection()));
            const QByteArray id =
                "terminal-" + QByteArray(row.name) + QByteArray::number(attempt) + "_TIME" + time;
            platform::netwm::sendStartupMessage(c, "new: ID=" + id +
                                                       " NAME=VelmoraCamera SCREEN=0 TIMESTAMP=" + time);
            environment.insert("DESKTOP_STARTUP_ID", QString::fromLatin1(id));
        }
        // The person goes on typing in the other program while ours starts, from a thread and a connection of
        // its own so that a busy test loop leaves no pause. The same thread watches, in the server's order of
        // events: the manager's clock reads (a change on its own window), its client list, and the other
        // program losing the keyboard, before or after the manager took our window in.
        std::atomic<bool> typing = row.launcher == Launcher::overtaken;
        std::atomic<uint32_t> lastTyped = 0, lastTypedBeforeTaken = 0, taken = 0;
        std::atomic<bool> leftAsTaken = false;
        std::thread typist([&, name = desktop.display().toLatin1()] {
            if (!typing)
                return;
            xcb_connection_t* own = xcb_connect(name.constData(), nullptr);
            xcb_connection_t* watch = xcb_connect(name.constData(), nullptr);
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(watch, x::root(watch), XCB_CW_EVENT_MASK, &mask);
            const QList<uint32_t> support =
                x::cardinals(watch, x::root(watch), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
            if (!support.isEmpty())
                xcb_change_window_attributes(watch, support.first(), XCB_CW_EVENT_MASK, &mask);
            const uint32_t focusMask = XCB_EVENT_MASK_FOCUS_CHANGE;
            xcb_change_window_attributes(watch, other.window(), XCB_CW_EVENT_MASK, &focusMask);
            const xcb_atom_t clientList = x::atom(watch, "_NET_CLIENT_LIST");
            xcb_flush(watch);
            uint32_t clock = 0, before = 0;
            bool left = false;
            while (typing) {
                before = lastTyped;
                lastTyped = x::personInputIn(own, other.window());
                while (xcb_generic_event_t* e = xcb_poll_for_event(watch)) {
                    const uint8_t type = e->response_type & 0x7f;
                    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    if (type == XCB_FOCUS_OUT &&
                        reinterpret_cast<xcb_focus_out_event_t*>(e)->mode == XCB_NOTIFY_MODE_NORMAL)
                        left = true;
                    if (type == XCB_PROPERTY_NOTIFY && p->window != x::root(watch))
                        clock = p->time;
                    if (type == XCB_PROPERTY_NOTIFY && p->atom == clientList && taken == 0) {
                        leftAsTaken = left;
                        taken = clock != 0 ? clock : p->time;
                        lastTypedBeforeTaken = int32_t(lastTyped - taken) <= 0 ? lastTyped.load() : before;
                    }
                    free(e);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            xcb_disconnect(watch);
            xcb_disconnect(own);
        });
        const auto stopTyping = qScopeGuard([&] {
            typing = false;
            if (typist.joinable())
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
        if (typing) {
            ASSERT_TRUE(
                program::waitUntil("the window manager to take our window in", [&] { return taken != 0; }));
        }
        typing = false;
        typist.join();
        const QString log = QStringLiteral("the person's last input %1 ms before the window manager took our "
                                           "window in; the keyboard left the other program %2")
                                .arg(int32_t(taken - lastTypedBeforeTaken))
                                .arg(leftAsTaken ? "as it took our window in" : "not then");
        const auto states = [&] {
            QList<uint32_t> atoms = x::cardinals(c, first->id, "_NET_WM_STATE", XCB_ATOM_ATOM);
            return atoms.contains(x::atom(c, "_NET_WM_STATE_DEMANDS_ATTENTION"));
        };

        if (row.taken) {
            EXPECT_TRUE(program::waitUntil("\"" + first->name + "\" to take the keyboard",
                                           [&] { return ours(x::activeWindow(c)); }));
            EXPECT_FALSE(states()) << "our first window wants attention";
            const QList<uint32_t> userTime =
                x::cardinals(c, first->id, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
            EXPECT_FALSE(!userTime.isEmpty() && userTime.first() == 0) << "mapped with a zero user time";
        } else {
            if (leftAsTaken && attempt < 3) {
                std::cout << "The window manager did not count the person at work as it took our window in ("
                          << log.toStdString() << "): launched again" << std::endl;
                program::stop(app);
                x::activate(c, other.window());
                ASSERT_TRUE(waitFor([&] { return x::activeWindow(c) == other.window(); }));
                continue;
            }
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
                << "the keyboard went to " << went
                << "; windows covering the other program: " << covering.size() << "; " << log.toStdString();
        }
        EXPECT_TRUE(program::screenshot(desktop.display(), "launch-beside-another-program-" +
                                                               QString::fromLatin1(row.name).toLower()));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Launch, LaunchBesideAnotherProgram,
                         ::testing::Values(Launch{"FirstRun", true, Launcher::none, true},
                                           Launch{"LaterRun", false, Launcher::none, true},
                                           Launch{"FreshStartupId", false, Launcher::fresh, true},
                                           Launch{"StartupIdOlderThanInputElsewhere", false,
                                                  Launcher::overtaken, false}),
                         [](const auto& info) { return std::string(info.param.name); });
