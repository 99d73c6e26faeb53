// The application in front of the workspace shown, read from what a window manager publishes (EWMH). The
// test publishes it on the test program's own display itself, so that it can name, or not name, the window
// in front exactly as a manager may.
#include "platform/appkit/ActiveSpace.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/Wait.h"
#include "tests/support/XWindows.h"

#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

using namespace velmora;
using velmora::test::waitFor;

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;

// What a manager publishes on the root window, set by the test over a connection of its own.
class PublishedWorkspaces {
public:
    PublishedWorkspaces() {
        c_ = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        root_ = test::x::root(c_);
        check_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        for (const xcb_window_t w : {root_, check_})
            setWindows(w, "_NET_SUPPORTING_WM_CHECK", {check_});
        const std::vector<xcb_atom_t> supported{atom("_NET_CURRENT_DESKTOP"), atom("_NET_ACTIVE_WINDOW")};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                            uint32_t(supported.size()), supported.data());
        show(0, XCB_WINDOW_NONE);
    }
    ~PublishedWorkspaces() {
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CURRENT_DESKTOP",
                                 "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST_STACKING"})
            xcb_delete_property(c_, root_, atom(name));
        for (const xcb_window_t w : windows_)
            xcb_destroy_window(c_, w);
        xcb_destroy_window(c_, check_);
        xcb_disconnect(c_);
    }

    // A shown window of another application on that workspace.
    xcb_window_t otherApplication(uint32_t desktop) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char wmClass[] = "otherapp\0OtherApp";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        putOn(w, desktop);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        windows_.push_back(w);
        return w;
    }

    void putOn(xcb_window_t w, uint32_t desktop) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                            &desktop);
        xcb_flush(c_);
    }

    bool shown(xcb_window_t w) { return test::x::mapped(c_, w); }

    // Bottom to top.
    void stack(const std::vector<xcb_window_t>& windows) {
        setWindows(root_, "_NET_CLIENT_LIST_STACKING", windows);
    }

    // A change of workspace as a manager makes it: the workspace, then the window it puts in front.
    void show(uint32_t desktop, xcb_window_t inFront) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL,
                            32, 1, &desktop);
        setWindows(root_, "_NET_ACTIVE_WINDOW", {inFront});
    }

private:
    xcb_atom_t atom(const char* name) { return test::x::atom(c_, name); }
    void setWindows(xcb_window_t w, const char* name, const std::vector<xcb_window_t>& windows) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(name), XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.data());
        xcb_flush(c_);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t check_ = 0;
    std::vector<xcb_window_t> windows_;
};

QString frontmost() {
    const auto app = platform::ActiveSpace::shared().frontmostApplication();
    return app ? app->bundleIdentifier : QStringLiteral("(none)");
}

} // namespace

// Each change of workspace is told once its window in front is known. A manager that names no window in
// front of the workspace it shows leaves the topmost window there in front; windows on every workspace
// belong to none, so an empty workspace has nobody in front.
TEST(FrontOfWorkspace, TheWindowInFrontIsTheOneNamedOrElseTheTopmostOfTheWorkspace) {
    PublishedWorkspaces manager;
    QWidget main;
    QWidget onEveryWorkspace;
    for (QWidget* w : {&main, &onEveryWorkspace}) {
        w->resize(200, 100);
        w->show();
    }
    ASSERT_TRUE(waitFor([&] { return manager.shown(xcb_window_t(main.winId())); }));
    manager.putOn(xcb_window_t(main.winId()), 0);
    manager.putOn(xcb_window_t(onEveryWorkspace.winId()), allDesktops);
    const xcb_window_t other = manager.otherApplication(1);
    manager.stack({xcb_window_t(main.winId()), other, xcb_window_t(onEveryWorkspace.winId())});

    int changes = 0;
    QObject::connect(&platform::ActiveSpace::shared(), &platform::ActiveSpace::activeSpaceDidChange,
                     [&] { ++changes; });
    const QString own = platform::Bundle::main().bundleIdentifier();
    struct Step {
        const char* what;
        uint32_t desktop;
        xcb_window_t named;
        QString inFront;
    };
    const Step steps[] = {
        {"another application's workspace, its window named", 1, other, QStringLiteral("OtherApp")},
        {"an empty workspace", 2, XCB_WINDOW_NONE, QStringLiteral("(none)")},
        {"back to this application's workspace, nothing named", 0, XCB_WINDOW_NONE, own},
        {"the other workspace again, nothing named", 1, XCB_WINDOW_NONE, QStringLiteral("OtherApp")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = changes;
        manager.show(step.desktop, step.named);
        ASSERT_TRUE(waitFor([&] { return changes > before; }));
        EXPECT_EQ(frontmost(), step.inFront);
    }

    // A change that has not been handled when the one before settles (a busy main thread) is told once,
    // with its own window in front, and the one before is not told with it.
    manager.show(2, XCB_WINDOW_NONE);
    // A moment for that change to be seen and to start settling; were it not, the case would check less.
    waitFor([] { return false; }, 1000);
    const int before = changes;
    manager.show(0, XCB_WINDOW_NONE);
    QThread::sleep(4);
    QStringList told;
    QObject::connect(&platform::ActiveSpace::shared(), &platform::ActiveSpace::activeSpaceDidChange,
                     [&] { told << frontmost(); });
    ASSERT_TRUE(waitFor([&] { return changes > before; }));
    manager.show(1, other);
    ASSERT_TRUE(waitFor([&] { return told.contains(QStringLiteral("OtherApp")); }));
    EXPECT_EQ(told, QStringList({own, QStringLiteral("OtherApp")}));
}
