// The program on a display of the test's own under a window manager that keeps workspaces (openbox, as a
// person's desktop has one): a change of workspace hands the page to the mini-camera window and back.
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/Wait.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;

// openbox on a display, and what a pager and another application do there: switch workspaces, show a
// window of their own on one of them.
class OpenboxDesktop {
public:
    explicit OpenboxDesktop(const QString& display) : display_(display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        wm_.setProcessEnvironment(env);
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.start("openbox", {"--sm-disable"});
        c_ = xcb_connect(display.toLatin1().constData(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OpenboxDesktop() {
        if (other_)
            xcb_destroy_window(c_, other_);
        xcb_disconnect(c_);
        wm_.terminate();
        if (!wm_.waitForFinished(30000)) {
            wm_.kill();
            wm_.waitForFinished(30000);
        }
    }

    // The manager runs and keeps more than one workspace.
    bool ready() {
        const auto check = window(root_, "_NET_SUPPORTING_WM_CHECK");
        return check && window(*check, "_NET_SUPPORTING_WM_CHECK") == check &&
               cardinal(root_, "_NET_NUMBER_OF_DESKTOPS").value_or(0) >= 2;
    }

    // The client window of a process with that title, among the windows the manager keeps.
    std::optional<xcb_window_t> clientOf(qint64 pid, const QString& title) {
        const QByteArray list = property(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
        const auto* ids = reinterpret_cast<const xcb_window_t*>(list.constData());
        for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(xcb_window_t)); ++i)
            if (cardinal(ids[i], "_NET_WM_PID") == uint32_t(pid) &&
                QString::fromUtf8(property(ids[i], "_NET_WM_NAME", XCB_GET_PROPERTY_TYPE_ANY)) == title)
                return ids[i];
        return std::nullopt;
    }

    bool viewable(xcb_window_t w) { return x::mapped(c_, w); }
    std::optional<uint32_t> desktopOf(xcb_window_t w) { return cardinal(w, "_NET_WM_DESKTOP"); }
    std::optional<uint32_t> currentDesktop() { return cardinal(root_, "_NET_CURRENT_DESKTOP"); }
    std::optional<xcb_window_t> activeWindow() { return window(root_, "_NET_ACTIVE_WINDOW"); }

    QStringList states(xcb_window_t w) {
        QStringList names;
        const QByteArray value = property(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(value.constData());
        for (qsizetype i = 0; i < value.size() / qsizetype(sizeof(xcb_atom_t)); ++i) {
            xcb_get_atom_name_reply_t* r =
                xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atoms[i]), nullptr);
            if (r)
                names << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
            free(r);
        }
        return names;
    }

    // As a pager asks for another workspace.
    void switchTo(uint32_t desktop) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = root_;
        event.type = x::atom(c_, "_NET_CURRENT_DESKTOP");
        event.data.data32[0] = desktop;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

    // A window of another application (this test process, under a class of its own) on that workspace.
    xcb_window_t showOtherApplication(uint32_t desktop) {
        other_ = xcb_generate_id(c_);
        const uint32_t background = 0x3A6EA5;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, other_, root_, 100, 80, 640, 400, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          &background);
        const char wmClass[] = "otherapp\0OtherApp";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, other_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        const char title[] = "Other application";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, other_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof(title) - 1, title);
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, other_, x::atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, other_, x::atom(c_, "_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &desktop);
        // WM_HINTS: takes the keyboard focus when the manager gives it.
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, other_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                            hints);
        xcb_map_window(c_, other_);
        xcb_flush(c_);
        return other_;
    }

    std::optional<QMargins> frameOf(xcb_window_t w) { return x::frameExtents(c_, w); }
    QRect onRoot(xcb_window_t w) { return x::onRoot(c_, w); }

    // Keeps the connection's queue empty: this client asks for no events, but errors would pile up.
    void pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            free(e);
    }

private:
    QByteArray property(xcb_window_t w, const char* name, xcb_atom_t type) {
        return x::property(c_, w, x::atom(c_, name), type);
    }
    std::optional<uint32_t> cardinal(xcb_window_t w, const char* name) {
        const QByteArray value = property(w, name, XCB_ATOM_CARDINAL);
        if (value.size() < 4)
            return std::nullopt;
        return *reinterpret_cast<const uint32_t*>(value.constData());
    }
    std::optional<xcb_window_t> window(xcb_window_t w, const char* name) {
        const QByteArray value = property(w, name, XCB_ATOM_WINDOW);
        if (value.size() < 4)
            return std::nullopt;
        return *reinterpret_cast<const xcb_window_t*>(value.constData());
    }

    QString display_;
    QProcess wm_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t other_ = 0;
};

// Everything the program's log files hold now.
QString logFilesText() {
    QString text;
    QDirIterator files(platform::Folders::applicationSupport(), {"*.log"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// The workspace changes the program logged, in order: the application in front and the flag's value.
QStringList spaceChangesLogged() {
    static const QRegularExpression change(QStringLiteral("(\\S+) otherAppEnteredFullScreen (true|false)$"));
    QStringList changes;
    for (const QString& line : logFilesText().split('\n'))
        if (const auto m = change.match(line.trimmed()); m.hasMatch())
            changes << m.captured(1) + " " + m.captured(2);
    return changes;
}

// The program's last log lines, for a failure message: what it did with the page and its windows.
std::string lastLogLines(int count = 40) {
    const QStringList lines = logFilesText().split('\n', Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join('\n').toStdString();
}

// That program's window of that title, once the window manager shows it.
std::optional<xcb_window_t> shownWindow(OpenboxDesktop& desktop, qint64 pid, const QString& title) {
    std::optional<xcb_window_t> window;
    waitFor(
        [&] {
            desktop.pump();
            window = desktop.clientOf(pid, title);
            return window && desktop.viewable(*window);
        },
        120000);
    return window && desktop.viewable(*window) ? window : std::nullopt;
}

} // namespace

// Another application's workspace takes the page into the mini-camera window, which is on every workspace;
// the workspace where this application is in front takes it back. The flag flips on each change to
// another application's workspace.
TEST(Workspaces, AChangeOfWorkspaceHandsThePageToTheMiniCameraWindowAndBack) {
    OwnDesktop own;
    ASSERT_TRUE(own.start(1366, 768));
    const QString display = own.display();
    OpenboxDesktop desktop(display);
    ASSERT_TRUE(waitFor([&] { return desktop.ready(); }, 60000)) << "openbox did not start";

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display));
    const qint64 pid = app.processId();
    const std::optional<xcb_window_t> main = shownWindow(desktop, pid, "VELMORA CAMERA");
    ASSERT_TRUE(main);
    const xcb_window_t other = desktop.showOtherApplication(1);
    ASSERT_TRUE(waitFor([&] { return desktop.desktopOf(other) == 1u; }));
    EXPECT_TRUE(spaceChangesLogged().isEmpty());

    std::optional<xcb_window_t> mini;
    auto miniShown = [&] {
        desktop.pump();
        mini = desktop.clientOf(pid, "Mini camera");
        return mini && desktop.viewable(*mini);
    };
    // For a failure message: where the mini window is, and what the program logged last.
    auto miniState = [&] {
        std::ostringstream text;
        if (mini)
            text << "mini window " << *mini << " on workspace " << desktop.desktopOf(*mini).value_or(99)
                 << ", states " << desktop.states(*mini).join(' ').toStdString();
        else
            text << "no mini window";
        text << "; the program's last log lines:\n" << lastLogLines();
        return text.str();
    };

    // To the other application's workspace: the page goes to the mini window, which is shown there.
    desktop.switchTo(1);
    ASSERT_TRUE(waitFor([&] { return spaceChangesLogged().size() == 1; }, 60000));
    EXPECT_EQ(spaceChangesLogged(), QStringList{"OtherApp true"});
    ASSERT_TRUE(waitFor(miniShown, 60000)) << miniState();
    EXPECT_EQ(desktop.activeWindow(), other);
    EXPECT_FALSE(desktop.viewable(*main));
    // On every workspace: the program asked for it, and the manager keeps the window there.
    EXPECT_EQ(desktop.desktopOf(*mini), allDesktops) << desktop.states(*mini).join(' ').toStdString();
    EXPECT_TRUE(program::screenshot(display, "mini-camera-window-on-another-workspace"));

    // Back to the workspace where this application is in front: the page comes back, the mini window goes.
    desktop.switchTo(0);
    ASSERT_TRUE(waitFor([&] { return spaceChangesLogged().size() == 2; }, 60000));
    EXPECT_EQ(spaceChangesLogged().last(), "com.velmoracamera true");
    EXPECT_TRUE(waitFor([&] { return !miniShown() && desktop.viewable(*main); }, 60000));

    // Another application's workspace again: the flag flips back, and the page goes once more.
    desktop.switchTo(1);
    ASSERT_TRUE(waitFor([&] { return spaceChangesLogged().size() == 3; }, 60000));
    EXPECT_EQ(spaceChangesLogged().last(), "OtherApp false");
    EXPECT_TRUE(waitFor(miniShown, 60000)) << miniState();

    // An empty workspace has no application in front: nothing changes, and the mini window with the page
    // is there too. Back on this application's workspace the flag is as the last foreign change left it.
    desktop.switchTo(2);
    ASSERT_TRUE(
        waitFor([&] { return desktop.currentDesktop() == 2u && !desktop.activeWindow().value_or(0); }));
    EXPECT_TRUE(miniShown());
    desktop.switchTo(0);
    ASSERT_TRUE(waitFor([&] { return spaceChangesLogged().size() == 4; }, 60000))
        << spaceChangesLogged().join(", ").toStdString() << "; workspace "
        << desktop.currentDesktop().value_or(99) << ", in front " << desktop.activeWindow().value_or(0)
        << " (main " << *main << ", mini " << mini.value_or(0) << "), main shown " << desktop.viewable(*main)
        << ", mini shown " << miniShown();
    EXPECT_EQ(spaceChangesLogged().last(), "com.velmoracamera false");
    EXPECT_TRUE(waitFor([&] { return !miniShown() && desktop.viewable(*main); }, 60000));

    program::stop(app);
}

// Without a window manager that publishes workspaces the program says so once, and goes on as before.
TEST(Workspaces, WithoutPublishedWorkspacesTheLogSaysSoOnce) {
    OwnDesktop own;
    ASSERT_TRUE(own.start(1366, 768));
    const QString display = own.display();
    TinyWindowManager wm(display); // announces itself, keeps no workspaces
    ASSERT_TRUE(wm.managing());

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display));
    const qint64 pid = app.processId();
    ASSERT_TRUE(waitFor(
        [&] {
            wm.pump();
            const auto main = wm.windowOf(pid, "VELMORA CAMERA");
            return main && wm.mapped(*main);
        },
        120000))
        << wm.describe(pid).toStdString();
    const QString told = QStringLiteral("changes of workspace are not followed");
    EXPECT_TRUE(waitFor([&] { return logFilesText().contains(told); }));
    EXPECT_EQ(logFilesText().count(told), 1);
    program::stop(app);
}

// A window of ours was the active one (the first-start popover, the guides opened from it) and went with
// a key; then the person closes the main window with the title bar's x, which minimises it on a desktop
// without a status area. Minimised, it is in the task bar (no _NET_WM_STATE_SKIP_TASKBAR), whichever window
// was active before.
struct ActiveBefore {
    const char* name;
    // The keys typed to the popover, then to what it opened (empty: nothing).
    const char* onPopover;
    const char* afterwards;
};

void PrintTo(const ActiveBefore& c, std::ostream* os) {
    *os << c.name;
}

class TaskBar : public ::testing::TestWithParam<ActiveBefore> {};

TEST_P(TaskBar, TheMinimisedMainWindowStaysInTheTaskBar) {
    const ActiveBefore row = GetParam();
    OwnDesktop own;
    ASSERT_TRUE(own.start(1366, 768));
    {
        // The first start of the main window: its hint, the start-wearing popover, opens over it.
        platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
        standard.set("isFirstTimeMainScreenLaunch", true);
        standard.synchronize();
    }
    const QString display = own.display();
    OpenboxDesktop desktop(display);
    ASSERT_TRUE(waitFor([&] { return desktop.ready(); }, 60000)) << "openbox did not start";

    QProcess app;
    ASSERT_TRUE(program::startOn(app, display));
    const qint64 pid = app.processId();
    const std::optional<xcb_window_t> main = shownWindow(desktop, pid, "VELMORA CAMERA");
    ASSERT_TRUE(main);
    std::optional<xcb_window_t> popover;
    ASSERT_TRUE(waitFor(
        [&] {
            desktop.pump();
            popover = desktop.clientOf(pid, "Start wearing");
            return popover && desktop.activeWindow() == popover;
        },
        120000));
    const auto type = [&](const char* keys) {
        return program::xScript(display, "x_keys.py", {QString::fromLatin1(keys)}) == 0;
    };
    ASSERT_TRUE(type(row.onPopover));
    if (*row.afterwards) {
        std::optional<xcb_window_t> guides;
        ASSERT_TRUE(waitFor(
            [&] {
                desktop.pump();
                guides = desktop.clientOf(pid, "VELMORA CAMERA guides");
                return guides && desktop.activeWindow() == guides;
            },
            60000));
        ASSERT_TRUE(type(row.afterwards));
        ASSERT_TRUE(waitFor([&] { return !desktop.viewable(*guides); }));
    }
    ASSERT_TRUE(waitFor([&] { return !desktop.viewable(*popover); }));
    ASSERT_TRUE(waitFor([&] { return desktop.activeWindow() == main; }))
        << "the active window: " << desktop.activeWindow().value_or(0) << ", the main window " << *main;
    EXPECT_TRUE(program::screenshot(display, QStringLiteral("task-bar-before-close-%1").arg(row.name)));

    // The x at the right end of openbox's title bar.
    const QRect client = desktop.onRoot(*main);
    const QMargins frame = desktop.frameOf(*main).value_or(QMargins());
    ASSERT_GT(frame.top(), 0);
    ASSERT_TRUE(program::click(display, QPoint(client.right() - 8, client.top() - frame.top() / 2), 1));
    // Minimised, and in the task bar once the manager has taken in what the application asked (it may show
    // the state it knew before a moment longer); then it stays there.
    const auto inTaskBar = [&] {
        const QStringList states = desktop.states(*main);
        return states.contains("_NET_WM_STATE_HIDDEN") && !states.contains("_NET_WM_STATE_SKIP_TASKBAR") &&
               desktop.activeWindow() != main;
    };
    EXPECT_TRUE(waitFor(inTaskBar)) << desktop.states(*main).join(' ').toStdString();
    // The application heard of both (the minimising and the loss of the keyboard); the last word is regular.
    EXPECT_FALSE(waitFor([&] { return desktop.states(*main).contains("_NET_WM_STATE_SKIP_TASKBAR"); }, 5000))
        << desktop.states(*main).join(' ').toStdString();
    EXPECT_TRUE(program::screenshot(display, QStringLiteral("task-bar-after-close-%1").arg(row.name)));
    program::stop(app);
}

INSTANTIATE_TEST_SUITE_P(ActiveBefore, TaskBar,
                         ::testing::Values(ActiveBefore{"Popover", "Escape", ""},
                                           ActiveBefore{"Guides", "Return", "Escape"}),
                         [](const auto& info) { return std::string(info.param.name); });
